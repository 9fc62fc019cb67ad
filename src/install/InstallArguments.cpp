// The installer's command line as deployment tools write it: the switches it takes, and the check of
// an install folder given on it (portable: no Windows header, tested natively).
#include "install/InstallArguments.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <utility>

#include "archive/ArchiveFormat.h"
#include "install/Install.h"

namespace {
struct Argument {
    // ParseInstallArguments cuts the raw tail from here for /D=, so it counts from the tail's
    // first character.
    size_t start;  // where it begins in the tail
    std::string text;
};

bool Blank(char c) { return c == ' ' || c == '\t'; }

// Walks the tail once. A pair of quotes with nothing between them still yields an argument, an
// empty one, and a quote left open runs to the end of the tail.
std::vector<Argument> Split(const std::string& tail) {
    std::vector<Argument> arguments;
    size_t i = 0;
    while (true) {
        while (i < tail.size() && Blank(tail[i])) ++i;
        if (i >= tail.size()) break;
        Argument argument{i, std::string()};
        bool quoted = false;
        while (i < tail.size() && (quoted || !Blank(tail[i]))) {
            // Counted first, because their meaning hangs on what follows: before a quote they pair
            // up, elsewhere they are literal. Five backslashes and a quote give two backslashes
            // and a literal quote (5 / 2 = 2, remainder 1), while C:\new keeps its one.
            size_t backslashes = 0;
            while (i < tail.size() && tail[i] == '\\') ++backslashes, ++i;
            if (i < tail.size() && tail[i] == '"') {
                argument.text.append(backslashes / 2, '\\');
                if (backslashes % 2) argument.text += '"';
                else quoted = !quoted;
                ++i;
            } else {
                argument.text.append(backslashes, '\\');
                if (i < tail.size() && (quoted || !Blank(tail[i]))) argument.text += tail[i++];
            }
        }
        arguments.push_back(std::move(argument));
    }
    return arguments;
}

std::string Upper(std::string text) {
    for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

bool IsSilentSwitch(const std::string& name) {
    static const char* const kSilent[] = {"S", "SILENT", "VERYSILENT", "SUPPRESSMSGBOXES", "QUIET", "QN", "PASSIVE"};
    for (const char* silent : kSilent)
        if (name == silent) return true;
    return false;
}

// The switches of the families deployment tools send that are taken as they are, and what each
// changes here, in the log's words: a tool sends them with the silent switch it knows, and refusing
// one would refuse the install.
struct Companion {
    const char* name;
    bool takesValue;  // written NAME=value
    const char* effect;
};
const Companion kCompanions[] = {
    {"SILENT", false, "instala sem janela: este instalador n\xe3o mostra o progresso"},
    {"PASSIVE", false, "instala sem janela: este instalador n\xe3o mostra o progresso"},
    {"SP-", false, "n\xe3o muda nada: o instalador n\xe3o pergunta se deve instalar"},
    {"NORESTART", false, "n\xe3o muda nada: a instala\xe7\xe3o nunca reinicia o computador"},
    {"FORCERESTART", false, "n\xe3o muda nada: a instala\xe7\xe3o n\xe3o precisa reiniciar o computador e n\xe3o o reinicia"},
    {"PROMPTRESTART", false, "n\xe3o muda nada: a instala\xe7\xe3o n\xe3o precisa reiniciar o computador e n\xe3o o reinicia"},
    {"NOCANCEL", false, "n\xe3o muda nada: uma instala\xe7\xe3o sem janela n\xe3o pode ser cancelada"},
    {"CLOSEAPPLICATIONS", false, "n\xe3o muda nada: o programa em execu\xe7\xe3o \xe9 sempre fechado antes da instala\xe7\xe3o"},
    {"FORCECLOSEAPPLICATIONS", false,
     "n\xe3o muda nada: o programa em execu\xe7\xe3o que n\xe3o fecha quando pedido \xe9 encerrado"},
    {"NOCLOSEAPPLICATIONS", false,
     "o programa em execu\xe7\xe3o n\xe3o \xe9 fechado; um arquivo que ele usa faz a instala\xe7\xe3o falhar"},
    {"RESTARTAPPLICATIONS", false, "n\xe3o muda nada: o programa s\xf3 \xe9 iniciado ao final com /RUN"},
    {"NORESTARTAPPLICATIONS", false, "n\xe3o muda nada: o programa s\xf3 \xe9 iniciado ao final com /RUN"},
    {"NOICONS", false, "nenhum atalho \xe9 criado"},
    {"NCRC", false, "n\xe3o muda nada: o pacote \xe9 sempre verificado"},
    {"ALLUSERS", false, "pede a instala\xe7\xe3o para todos os usu\xe1rios da m\xe1quina"},
    {"CURRENTUSER", false, "pede a instala\xe7\xe3o s\xf3 para o usu\xe1rio atual"},
    {"LANG", true, "n\xe3o muda nada: o instalador s\xf3 fala portugu\xeas"},
    {"TASKS", true, "n\xe3o muda nada: o produto n\xe3o tem tarefas a escolher"},
    {"COMPONENTS", true, "n\xe3o muda nada: o produto n\xe3o tem componentes a escolher"},
};

const Companion* FindCompanion(const std::string& name) {
    for (const Companion& companion : kCompanions)
        if (name == companion.name) return &companion;
    return nullptr;
}

// msiexec's log switch: /L, then any of its flag letters (/l*v, /lv, /l+, /li!), the file the
// next argument.
bool IsMsiLogSwitch(const std::string& name) {
    return name.size() >= 1 && name[0] == 'L' && name.find_first_not_of("IWEARUCMOPVX+!*", 1) == std::string::npos;
}

bool IsSwitch(const std::string& text) { return !text.empty() && (text[0] == '/' || text[0] == '-'); }

std::string TrimEnd(std::string text) {
    while (!text.empty() && Blank(text.back())) text.pop_back();
    return text;
}
}  // namespace

std::vector<std::string> SplitCommandLine(const std::string& tail) {
    std::vector<std::string> texts;
    for (Argument& argument : Split(tail)) texts.push_back(std::move(argument.text));
    return texts;
}

InstallArguments ParseInstallArguments(const std::string& tail, const std::string& elevatedMark) {
    InstallArguments result;
    const auto unknown = [&result](const std::string& text) {
        if (result.unknown.empty()) result.unknown = text.empty() ? "\"\"" : text;
    };
    const std::vector<Argument> arguments = Split(tail);
    for (size_t i = 0; i < arguments.size(); ++i) {
        const std::string& text = arguments[i].text;
        if (i == 0 && text.compare(0, elevatedMark.size(), elevatedMark) == 0) {
            const std::string handle = text.substr(elevatedMark.size());
            bool digits = handle.size() > 1 && handle.size() <= 20 && handle[0] == ':';
            for (size_t d = 1; digits && d < handle.size(); ++d) {
                digits = std::isdigit(static_cast<unsigned char>(handle[d])) != 0;
                result.parentLog = result.parentLog * 10 + static_cast<unsigned>(handle[d] - '0');
            }
            if (handle.empty() || digits || handle == ":INSTALAR") {
                result.elevatedCopy = true;
                result.installAtOnce = handle == ":INSTALAR";
                continue;
            }
            result.parentLog = 0;
        }
        if (text.size() < 2 || (text[0] != '/' && text[0] != '-')) {
            unknown(text);
            continue;
        }
        const size_t equals = text.find('=');
        const std::string name = Upper(text.substr(1, equals == std::string::npos ? std::string::npos : equals - 1));
        const bool hasValue = equals != std::string::npos;
        const std::string value = hasValue ? text.substr(equals + 1) : std::string();
        if (name == "D" && hasValue) {
            // NSIS's folder switch is last and never quoted: the rest of the line as it was written,
            // blanks and all. Tools and shells quote an argument that holds a blank, the whole of it
            // ("/D=C:\A B") or its value (/D="C:\A B"): the folder is then that argument, unquoted,
            // and the arguments after it are read as any others.
            const size_t at = arguments[i].start;
            if (tail[at] != '"' && tail[at + 3] != '"') {
                result.folder = TrimEnd(tail.substr(at + 3));
                if (result.folder.empty()) unknown(text);
                break;
            }
            result.folder = value;
            if (result.folder.empty()) unknown(text);
            continue;
        }
        // A value after a switch that takes none (/S=1) is not understood; a silent switch so still
        // asks for no window, and the run ends with the argument's code rather than wait on a box.
        const Companion* companion = FindCompanion(name);
        if (IsSilentSwitch(name)) result.silent = true;
        if (companion && hasValue == companion->takesValue) {
            result.notes.push_back({text, companion->effect});
            if (name == "NOICONS") result.noShortcut = true;
            if (name == "NOCLOSEAPPLICATIONS") result.closeRunningCopy = false;
            if (name == "ALLUSERS") result.scope = ScopeSwitch::AllUsers;
            if (name == "CURRENTUSER") result.scope = ScopeSwitch::CurrentUser;
        } else if (IsSilentSwitch(name)) {
            if (hasValue) unknown(text);
        } else if (name == "RUN" && !hasValue) {
            result.run = true;
        } else if ((name == "HELP" || name == "?") && !hasValue) {
            result.help = true;
        } else if (name == "DIR" && !value.empty()) {
            result.folder = value;
        } else if (name == "LOG" && !hasValue && i + 1 < arguments.size() && !IsSwitch(arguments[i + 1].text)) {
            result.log = arguments[++i].text;  // msiexec's /log FILE
        } else if (name == "LOG") {
            result.log = value;  // Inno Setup's /LOG="FILE", and /LOG alone: the default log
        } else if (IsMsiLogSwitch(name) && !hasValue && i + 1 < arguments.size() && !IsSwitch(arguments[i + 1].text)) {
            result.log = arguments[++i].text;
        } else {
            unknown(text);
        }
    }
    return result;
}

std::string InstallFolderFault(const std::string& path, size_t longestFile, size_t maxPath) {
    if (path.size() >= 2 && (path[0] == '\\' || path[0] == '/') && (path[1] == '\\' || path[1] == '/')) {
        if (path.size() >= 4 && (path[2] == '.' || path[2] == '?') && (path[3] == '\\' || path[3] == '/'))
            return "\xe9 um caminho de dispositivo";
        return "\xe9 um caminho de rede; s\xf3 uma pasta num disco local \xe9 aceita";
    }
    if (path.empty() || path[0] == '\\' || path[0] == '/') return "n\xe3o nomeia o disco";
    if (path.size() < 3 || !std::isalpha(static_cast<unsigned char>(path[0])) || path[1] != ':' ||
        (path[2] != '\\' && path[2] != '/'))
        return "n\xe3o \xe9 um caminho completo (um disco e as pastas desde a raiz: C:\\Pasta\\Produto)";
    std::string below = path.substr(3);
    while (!below.empty() && (below.back() == '\\' || below.back() == '/')) below.pop_back();
    if (below.empty()) return "\xe9 a raiz do disco";
    const std::string suffix = StagingFolderOf("");
    for (size_t start = 0; start <= below.size();) {
        size_t end = below.find_first_of("\\/", start);
        if (end == std::string::npos) end = below.size();
        const std::string segment = below.substr(start, end - start);
        if (segment.empty() || segment == "." || segment == ".." || segment.back() == '.' || segment.back() == ' ')
            return "\"" + segment + "\" n\xe3o \xe9 um nome de pasta que o Windows guarde como est\xe1";
        // An install's staging area beside its folder bears such a name: a product installed there
        // would stand where another's install stages.
        if (segment.size() >= suffix.size() && SameWindowsPath(segment.substr(segment.size() - suffix.size()), suffix))
            return "\"" + segment + "\" termina em \"" + suffix +
                   "\", o nome da \xe1rea de prepara\xe7\xe3o de uma instala\xe7\xe3o";
        start = end + 1;
    }
    const std::string unsafe = sbk::UnsafeNameReason(below);
    if (!unsafe.empty()) return "n\xe3o \xe9 uma pasta: " + unsafe;
    // Every install writes the uninstaller and its record beside the product's files, and stages
    // them as it stages those: their names bound the folder's length even for a product of short names.
    const size_t own = std::max(sizeof kUninstallerFileName, sizeof kRecordTempFileName) - 1;
    const size_t longest = StagedPathLength(path.substr(0, 3) + below, std::max(longestFile, own));
    if (longest > maxPath)
        return "\xe9 longo demais: o caminho do arquivo mais longo teria " + std::to_string(longest) +
               " caracteres, e o Windows aceita " + std::to_string(maxPath);
    return std::string();
}

std::string ShortenForLog(const std::string& text, size_t max) {
    if (text.size() <= max) return text;
    // The note on the length comes on top of the max bytes kept.
    return text.substr(0, max) + "... (" + std::to_string(text.size()) + " caracteres)";
}

std::string EscapeForLog(const std::string& text) {
    static const char kHex[] = "0123456789ABCDEF";
    std::string shown;
    for (const char c : text) {
        const unsigned char b = static_cast<unsigned char>(c);
        if (b >= 0x20 && b != 0x7F && !std::memchr("\x81\x8d\x8f\x90\x9d", c, 5)) {
            shown += c;
        } else {
            const char escaped[] = {'\\', 'x', kHex[b >> 4], kHex[b & 15]};
            shown.append(escaped, 4);
        }
    }
    return shown;
}
