// What the portable core asks of the running application, with defaults for command-line tools.
#include "AppHooks.h"

#include <cstdio>

AppHooks& Hooks() {
    static AppHooks hooks{
        [] {},
        [](const std::string& text, MsgDlgType, MsgDlgButtons buttons) {
            // Without a window there is nobody to press OK: report and take the cautious answer.
            std::fputs((text + "\n").c_str(), stderr);
            return buttons == MsgDlgButtons::Ok ? ModalResult::Ok : ModalResult::Cancel;
        }};
    return hooks;
}
