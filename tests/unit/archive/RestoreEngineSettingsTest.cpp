// TBackupFile's settings: defaults, the table the window resource is read and written with, events.
#include <any>

#include "archive_support.h"

namespace {

// Checks the published settings of TBackupFile through its class table, as a window resource uses
// them, as well as through its setters. This helper asks each setting whether it would be stored
// and returns the names in table order, so the first test can compare both selection and order.
// The later tests write settings by name, read them back and bind events to a window's handlers,
// which needs the root component to look the name up.
std::vector<std::string> StoredNames(TBackupFile& b) {
    std::vector<std::string> names;
    TBackupFile::StaticClass().ForEach([&](const PropInfo& p) {
        if (p.IsStored(b)) names.push_back(p.name);
    });
    return names;
}

TEST(BackupSettings, DefaultsAndWhatTheWindowStores) {
    TBackupFile b(nullptr);
    EXPECT_EQ(b.Version(), "5.10");
    // The setter is there but changes nothing: the version read back stays the same.
    b.SetVersion("9.99");
    EXPECT_EQ(b.Version(), "5.10");
    EXPECT_EQ(b.BackupTitle(), "");
    EXPECT_EQ(b.BackupMode(), bmAll);
    EXPECT_EQ(b.CompressionLevel(), clFastest);
    EXPECT_EQ(b.RestoreMode(), rmAll);
    EXPECT_EQ(b.MaxSize(), 0);
    EXPECT_FALSE(b.SetArchiveFlag());
    EXPECT_FALSE(b.RestoreFullPath());
    EXPECT_FALSE(b.SaveFileID());
    EXPECT_FALSE(b.OnProgress || b.OnNeedDisk || b.OnRestoreFile || b.OnFileRestored || b.OnError);

    // Every setting but an empty text and an unassigned event, defaults included, in declared order.
    const std::vector<std::string> always = {"Version", "BackupMode", "CompressionLevel", "RestoreMode", "MaxSize",
                                             "SetArchiveFlag", "RestoreFullPath", "SaveFileID"};
    EXPECT_EQ(StoredNames(b), always);
    b.SetBackupTitle("t");
    // The handler's name alone makes the event count as stored; no function is bound here.
    b.OnError.handler = "bacError";
    EXPECT_EQ(StoredNames(b), (std::vector<std::string>{"Version", "BackupTitle", "BackupMode", "CompressionLevel",
                                                         "RestoreMode", "MaxSize", "SetArchiveFlag", "OnError",
                                                         "RestoreFullPath", "SaveFileID"}));
}

TEST(BackupSettings, IncrementalModeRaisesTheArchiveFlagOnlyOnAChange) {
    struct Case { TBackupMode from; bool flag; TBackupMode to; bool after; };
    // The second case is the telling one: choosing incremental again leaves a cleared flag
    // cleared. The third shows that leaving incremental mode does not clear the flag.
    const Case cases[] = {
        {bmAll, false, bmIncremental, true},
        {bmIncremental, false, bmIncremental, false},
        {bmIncremental, true, bmAll, true},
        {bmAll, false, bmAll, false},
    };
    for (const auto& c : cases) {
        TBackupFile b(nullptr);
        b.SetBackupMode(c.from);
        // Has to follow the first SetBackupMode, which may itself raise the flag; the other way
        // round, the second case would not start with it cleared.
        b.SetSetArchiveFlag(c.flag);
        b.SetBackupMode(c.to);
        EXPECT_EQ(b.SetArchiveFlag(), c.after) << int(c.from) << "->" << int(c.to);
    }
    // The stream's reader goes through the same setter.
    TBackupFile b(nullptr);
    // The mode is fresh from its default, bmAll, so this write is a change and raises the flag.
    TBackupFile::StaticClass().Find("BackupMode")->Write(b, Value::Ident("bmIncremental"), nullptr);
    EXPECT_TRUE(b.SetArchiveFlag());
}

TEST(BackupSettings, TableReadsAndWritesEverySettingByName) {
    TBackupFile b(nullptr);
    const ClassInfo& info = TBackupFile::StaticClass();
    struct Case { const char* name; Value value; };
    const Case cases[] = {
        {"RestoreMode", Value::Ident("rmExistingNewer")}, {"CompressionLevel", Value::Ident("clMax")},
        {"MaxSize", Value::Int(1000000)},                 {"RestoreFullPath", Value::Bool(true)},
        {"SaveFileID", Value::Bool(true)},                {"SetArchiveFlag", Value::Bool(true)},
        {"BackupTitle", Value::Str("Copia")},
    };
    for (const auto& c : cases) {
        const PropInfo* p = info.Find(c.name);
        ASSERT_NE(p, nullptr) << c.name;
        p->Write(b, c.value, nullptr);
        const Value back = p->Read(b);
        EXPECT_EQ(back.type, c.value.type) << c.name;
        // The number and the text are compared for each kind of value; the one a kind does not use
        // must come back as it was made.
        EXPECT_EQ(back.integer, c.value.integer) << c.name;
        EXPECT_EQ(back.text, c.value.text) << c.name;
    }
    EXPECT_EQ(b.RestoreMode(), rmExistingNewer);
    EXPECT_EQ(b.CompressionLevel(), clMax);
    EXPECT_EQ(b.MaxSize(), 1000000);
    // A name outside the setting's list is refused with an Exception.
    EXPECT_THROW(info.Find("RestoreMode")->Write(b, Value::Ident("rmSometimes"), nullptr), Exception);
    EXPECT_EQ(info.Find("CompressionLevel")->idents, (std::vector<std::string>{"clFastest", "clNone", "clDefault", "clMax"}));
}

// A window that publishes one handler for OnError.
class Window : public TComponent {
public:
    Window() : TComponent(nullptr) {
        // Stored as a std::function of the event's exact signature, because that type is what a
        // std::any can be asked for; a bare lambda would have a type of its own.
        handler_ = std::function<TBackupErrorEventSig>([this](TObject*, int32_t code, const std::string&) { last = code; });
    }
    const std::any* FindMethod(const std::string& name) const override { return name == "bacError" ? &handler_ : nullptr; }
    int32_t last = 0;

private:
    std::any handler_;
};

TEST(BackupSettings, EventsBindToTheWindowsHandlersAndTheClassIsRegistered) {
    // Comes before the lookup, which finds a class by its registered name.
    RegisterBackupClasses();
    const ComponentFactory* factory = FindComponentClass("TBackupFile");
    ASSERT_NE(factory, nullptr);
    Window window;
    TComponent* made = (*factory)(&window);
    auto* b = dynamic_cast<TBackupFile*>(made);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->Owner(), &window);
    const PropInfo* onError = TBackupFile::StaticClass().Find("OnError");
    // The third argument is the root whose FindMethod turns the name into a handler. Reading the
    // setting gives the name back, and calling the event reaches the window, which keeps the code
    // 6.
    onError->Write(*b, Value::Ident("bacError"), &window);
    EXPECT_EQ(onError->Read(*b).text, "bacError");
    b->OnError(b, 6, "Compression error");
    EXPECT_EQ(window.last, 6);
    // FindMethod answers null for this name, and the write reports it instead of leaving the event
    // unbound.
    EXPECT_THROW(onError->Write(*b, Value::Ident("nobody"), &window), Exception);
    // A handler of another event's shape does not fit.
    EXPECT_THROW(TBackupFile::StaticClass().Find("OnProgress")->Write(*b, Value::Ident("bacError"), &window), Exception);
}

}  // namespace
