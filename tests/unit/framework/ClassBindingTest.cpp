// A class's run-time table bound to its portable declaration: every way it could drift from what wres
// checks against is refused when the table is made, and the declared range holds at load time too.
#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>

#include "framework/Components.h"

namespace {
class TWidget : public TComponent {
public:
    TWidget() : TComponent(nullptr) {}
    int32_t size = 0;
    int8_t small = 0;
    bool on = false;
    std::string label;
    TNotifyEvent OnGo;
};

const ClassInfo& Declared() {
    static const ClassInfo info{"TWidget", &TComponent::StaticClass(), {
        Declare::Int("Size", 0, 1000),
        Declare::Bool("On"),
        Declare::Event<void(TObject*)>("OnGo"),
    }};
    return info;
}

using P = Prop<TWidget>;
PropInfo Size() { return P::IntField(Declared().Setting("Size"), &TWidget::size, 0); }
PropInfo On() { return P::BoolField(Declared().Setting("On"), &TWidget::on); }
PropInfo Go() { return P::Event(Declared().Setting("OnGo"), &TWidget::OnGo); }
}  // namespace

TEST(ClassBinding, RefusesEveryDriftFromTheDeclaration) {
    const struct { const char* what; std::function<ClassInfo()> bind; } cases[] = {
        {"a declared setting left out", [] { return Bind(Declared(), TComponent::StaticClass(), {Size(), On()}); }},
        {"another order", [] { return Bind(Declared(), TComponent::StaticClass(), {On(), Size(), Go()}); }},
        {"a setting not declared", [] { return Bind(Declared(), TComponent::StaticClass(), {Size(), On(), Go(), P::BoolField("Off", &TWidget::on)}); }},
        {"a name the declaration lacks", [] { return Bind(Declared(), TComponent::StaticClass(), {Size(), On(), P::Event(Declared().Setting("OnStop"), &TWidget::OnGo)}); }},
        {"accessors of another kind", [] { return Bind(Declared(), TComponent::StaticClass(), {Size(), P::StrField(Declared().Setting("On"), &TWidget::label), Go()}); }},
        {"a field too small for the range", [] { return Bind(Declared(), TComponent::StaticClass(), {P::IntField(Declared().Setting("Size"), &TWidget::small, int8_t{0}), On(), Go()}); }},
        {"an event of another signature", [] {
             TEvent<void(TObject*, int)> TWidget::*other = nullptr;
             return Bind(Declared(), TComponent::StaticClass(), {Size(), On(), P::Event(Declared().Setting("OnGo"), other)});
         }},
        {"another base class", [] { return Bind(Declared(), TPersistent::StaticClass(), {Size(), On(), Go()}); }},
    };
    for (const auto& c : cases) EXPECT_THROW(c.bind(), std::logic_error) << c.what;
}

TEST(ClassBinding, TheBoundTableKeepsTheDeclaredRange) {
    const ClassInfo bound = Bind(Declared(), TComponent::StaticClass(), {Size(), On(), Go()});
    TWidget w;
    const PropInfo& size = *bound.Find("Size");
    size.write(w, Value::Int(1000), nullptr);
    EXPECT_EQ(w.size, 1000);
    EXPECT_THROW(size.write(w, Value::Int(1001), nullptr), Exception);
    EXPECT_THROW(size.write(w, Value::Int(-1), nullptr), Exception);
    EXPECT_EQ(w.size, 1000);
}
