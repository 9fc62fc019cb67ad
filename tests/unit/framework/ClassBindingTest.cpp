// A class's run-time table bound to its portable declaration: every way it could drift from what wres
// checks against is refused when the table is made, and the declared range holds at load time too.
#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>

#include "framework/Components.h"

namespace {
// Binds a small widget's fields to a declaration of three settings and checks what Bind accepts.
// Size(), On() and Go() build the matching bindings, and each refused case departs from that set,
// or from the base class, in one way. The second test binds the matching set and writes through
// the resulting table into a widget's field.
class TWidget : public TComponent {
public:
    TWidget() : TComponent(nullptr) {}
    int32_t size = 0;
    // An int8_t ends at 127, short of the declared 1000; this field exists for the binding that
    // must be refused.
    int8_t small = 0;
    bool on = false;
    std::string label;
    TNotifyEvent OnGo;
    TEvent<void(TObject*, int)> OnOther;
};

const ClassInfo& Declared() {
    // Being static, the declaration is built once and the returned reference stays valid for every
    // later call.
    static const ClassInfo info{"TWidget", &TComponent::StaticClass(), {
        Declare::Int("Size", 0, 1000),
        Declare::Bool("On"),
        Declare::Event<void(TObject*)>("OnGo"),
    }};
    return info;
}

using P = Prop<TWidget>;
Binding Size() { return P::IntField<&TWidget::size, 0>("Size"); }
Binding On() { return P::BoolField<&TWidget::on>("On"); }
Binding Go() { return P::Event<&TWidget::OnGo>("OnGo"); }
}  // namespace

TEST(ClassBinding, RefusesEveryDriftFromTheDeclaration) {
    // Each case holds a function, not a finished table, so that Bind throws inside EXPECT_THROW
    // and not while this array is being built.
    const struct { const char* what; std::function<ClassInfo()> bind; } cases[] = {
        {"a declared setting left out", [] { return Bind(Declared(), TComponent::StaticClass(), {Size(), On()}); }},
        {"another order", [] { return Bind(Declared(), TComponent::StaticClass(), {On(), Size(), Go()}); }},
        {"a setting not declared", [] { return Bind(Declared(), TComponent::StaticClass(), {Size(), On(), Go(), P::BoolField<&TWidget::on>("Off")}); }},
        {"a name the declaration lacks", [] { return Bind(Declared(), TComponent::StaticClass(), {Size(), On(), P::Event<&TWidget::OnGo>("OnStop")}); }},
        {"accessors of another kind", [] { return Bind(Declared(), TComponent::StaticClass(), {Size(), P::StrField<&TWidget::label>("On"), Go()}); }},
        {"a field too small for the range", [] { return Bind(Declared(), TComponent::StaticClass(), {P::IntField<&TWidget::small, int8_t{0}>("Size"), On(), Go()}); }},
        {"an event of another signature", [] { return Bind(Declared(), TComponent::StaticClass(), {Size(), On(), P::Event<&TWidget::OnOther>("OnGo")}); }},
        {"another base class", [] { return Bind(Declared(), TPersistent::StaticClass(), {Size(), On(), Go()}); }},
    };
    for (const auto& c : cases) EXPECT_THROW(c.bind(), EClassBindingError) << c.what;
}

TEST(ClassBinding, TheBoundTableKeepsTheDeclaredRange) {
    const ClassInfo bound = Bind(Declared(), TComponent::StaticClass(), {Size(), On(), Go()});
    TWidget w;
    const PropInfo& size = *bound.Find("Size");
    // Both ends of the range belong to it: 1000 is accepted, 1001 is not.
    size.Write(w, Value::Int(1000), nullptr);
    EXPECT_EQ(w.size, 1000);
    EXPECT_THROW(size.Write(w, Value::Int(1001), nullptr), Exception);
    EXPECT_THROW(size.Write(w, Value::Int(-1), nullptr), Exception);
    // The int32_t field could hold 1001 or -1, so the refusal comes from the declared range, and a
    // refused write leaves the earlier value in place.
    EXPECT_EQ(w.size, 1000);
}
