// The installer window's class and the component classes its description may name, as declared.
#include "app/InstallerClasses.h"

#include "archive/RestoreEngine.h"
#include "framework/ControlDeclarations.h"
#include "payload/FileSrc.h"
#include "system/SystemDeclarations.h"

namespace declared {
const ClassInfo& Finstall() {
    using Notify = void(TObject*);
    static const ClassInfo info{"T_Finstall", &Form(), {}, {}, {
        Declare::Handler<Notify>("FormCreate"),
        Declare::Handler<Notify>("B_INTALARClick"),
        Declare::Handler<Notify>("b_finalizarClick"),
        Declare::Handler<Notify>("l_sairClick"),
        Declare::Handler<Notify>("l_escopoClick"),
        Declare::Handler<Notify>("timerinicioTimer"),
        Declare::Handler<Notify>("TimerinstalaTimer"),
        Declare::Handler<Notify>("timerfinalizaTimer"),
        Declare::Handler<Notify>("WinList1Changed"),
        Declare::Handler<TBackupErrorEventSig>("bacError"),
        Declare::Handler<void(TObject*, TMouseButton, uint32_t, int, int)>("FormMouseDown"),
    }};
    return info;
}
}  // namespace declared

const std::vector<const ClassInfo*>& InstallerClasses() {
    // Holds addresses, not copies.
    static const std::vector<const ClassInfo*> classes = {
        &declared::Finstall(),
        &declared::GPanel(), &declared::Label(), &declared::BlinkLabel(), &declared::FlatButton(),
        &declared::Image(), &declared::PNGButton(), &declared::Timer(),
        &TFileSource::StaticClass(), &TBackupFile::StaticClass(),
        &declared::WinList(), &declared::FastShellLink(), &declared::ExecFile(), &declared::OneInstance(),
        &declared::PCSpeaker(),
    };
    return classes;
}
