// Who may change a folder, by its access list's text, and the administrators-only list.
#include "archive/FolderAccess.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstring>

const char kGuardedFolderSddl[] =
    "D:PAI(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)(A;OICI;0x1200a9;;;BU)(A;OICI;0x1200a9;;;S-1-15-2-1)";
const char kGuardedFolderWithOwnerSddl[] =
    "O:BAD:PAI(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)(A;OICI;0x1200a9;;;BU)(A;OICI;0x1200a9;;;S-1-15-2-1)";

namespace {

constexpr uint32_t kWriteData = 0x2, kAppendData = 0x4, kWriteEa = 0x10, kDeleteChild = 0x40, kWriteAttributes = 0x100;
constexpr uint32_t kDelete = 0x10000, kWriteDac = 0x40000, kWriteOwner = 0x80000;
constexpr uint32_t kGenericAll = 0x10000000, kGenericExecute = 0x20000000, kGenericWrite = 0x40000000,
                   kGenericRead = 0x80000000;
constexpr uint32_t kFileAll = 0x1F01FF, kFileRead = 0x120089, kFileWrite = 0x120116, kFileExecute = 0x1200A0;

constexpr uint32_t kContentsRights =
    kWriteData | kAppendData | kWriteEa | kDeleteChild | kWriteAttributes | kDelete | kWriteDac | kWriteOwner;
// Renaming or removing an entry needs DELETE on it or DELETE_CHILD on its folder; the list's rights
// give every other right.
constexpr uint32_t kNamesRights = kDelete | kDeleteChild | kWriteDac | kWriteOwner;

constexpr char kEveryone[] = "S-1-1-0";
constexpr char kCreatorOwner[] = "S-1-3-0";
constexpr char kOwnerRights[] = "S-1-3-4";
constexpr char kTrustedInstaller[] = "S-1-5-80-956008885-3418522649-1831038044-1853292631-2271478464";

struct WellKnown {
    const char* alias;  // SDDL's two letters; empty: none
    const char* sid;
    const char* name;
};
// The accounts an access list of a folder names in practice. Aliases that stand for accounts of the
// machine's own domain (LA, DU ...) are not resolved: they name accounts that are not the trusted ones.
constexpr WellKnown kWellKnown[] = {
    {"WD", "S-1-1-0", "Everyone"},
    {"CO", "S-1-3-0", "CREATOR OWNER"},
    {"CG", "S-1-3-1", "CREATOR GROUP"},
    {"OW", "S-1-3-4", "OWNER RIGHTS"},
    {"NU", "S-1-5-2", "NETWORK"},
    {"IU", "S-1-5-4", "INTERACTIVE"},
    {"SU", "S-1-5-6", "SERVICE"},
    {"AN", "S-1-5-7", "ANONYMOUS LOGON"},
    {"PS", "S-1-5-10", "SELF"},
    {"AU", "S-1-5-11", "Authenticated Users"},
    {"RC", "S-1-5-12", "RESTRICTED"},
    {"SY", "S-1-5-18", "SYSTEM"},
    {"LS", "S-1-5-19", "LOCAL SERVICE"},
    {"NS", "S-1-5-20", "NETWORK SERVICE"},
    {"WR", "S-1-5-33", "WRITE RESTRICTED"},
    {"BA", "S-1-5-32-544", "Administrators"},
    {"BU", "S-1-5-32-545", "Users"},
    {"BG", "S-1-5-32-546", "Guests"},
    {"PU", "S-1-5-32-547", "Power Users"},
    {"AO", "S-1-5-32-548", "Account Operators"},
    {"SO", "S-1-5-32-549", "Server Operators"},
    {"PO", "S-1-5-32-550", "Print Operators"},
    {"BO", "S-1-5-32-551", "Backup Operators"},
    {"RE", "S-1-5-32-552", "Replicator"},
    {"RD", "S-1-5-32-555", "Remote Desktop Users"},
    {"IS", "S-1-5-32-568", "IIS_IUSRS"},
    {"AC", "S-1-15-2-1", "ALL APPLICATION PACKAGES"},
    {"", "S-1-15-2-2", "ALL RESTRICTED APPLICATION PACKAGES"},
    {"", kTrustedInstaller, "TrustedInstaller"},
};

std::string Upper(std::string s) {
    for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

// An alias or a SID string as a SID string; empty when it is neither.
std::string SidOf(const std::string& text) {
    const std::string upper = Upper(text);
    if (upper.size() > 4 && upper.compare(0, 4, "S-1-") == 0) {
        for (char c : upper.substr(4))
            if (!std::isdigit(static_cast<unsigned char>(c)) && c != '-') return std::string();
        return upper;
    }
    if (upper.size() != 2 || !std::isalpha(static_cast<unsigned char>(upper[0])) ||
        !std::isalpha(static_cast<unsigned char>(upper[1])))
        return std::string();
    for (const WellKnown& w : kWellKnown)
        if (upper == w.alias) return w.sid;
    return "alias " + upper;  // an account of the machine's domain: not one of the trusted
}

std::string NameOf(const std::string& sid) {
    for (const WellKnown& w : kWellKnown)
        if (sid == w.sid) return std::string(w.name) + " (" + sid + ")";
    return sid;
}

bool Trusted(const std::string& sid, const std::string& self) {
    return sid == "S-1-5-18" || sid == "S-1-5-32-544" || sid == kTrustedInstaller || (!self.empty() && sid == Upper(self));
}

// One right token of SDDL, or a number.
bool RightsOf(const std::string& text, uint32_t& mask) {
    mask = 0;
    if (text.empty()) return true;
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        if (text.size() > 10) return false;  // more than 32 bits
        for (size_t i = 2; i < text.size(); ++i) {
            const char c = static_cast<char>(std::tolower(static_cast<unsigned char>(text[i])));
            const char* digit = std::strchr("0123456789abcdef", c);
            if (!c || !digit) return false;
            mask = mask << 4 | static_cast<uint32_t>(digit - "0123456789abcdef");
        }
        return true;
    }
    static const struct {
        const char* token;
        uint32_t bits;
    } kRights[] = {
        {"GA", kGenericAll}, {"GR", kGenericRead}, {"GW", kGenericWrite}, {"GX", kGenericExecute},
        {"RC", 0x20000},     {"SD", kDelete},      {"WD", kWriteDac},     {"WO", kWriteOwner},
        {"FA", kFileAll},    {"FR", kFileRead},    {"FW", kFileWrite},    {"FX", kFileExecute},
        {"KA", 0xF003F},     {"KR", 0x20019},      {"KW", 0x20006},       {"KX", 0x20019},
        {"CC", 0x1},         {"DC", 0x2},          {"LC", 0x4},           {"SW", 0x8},
        {"RP", 0x10},        {"WP", 0x20},         {"DT", 0x40},          {"LO", 0x80},
        {"CR", 0x100},       {"NR", 0x1},          {"NW", 0x2},           {"NX", 0x4},
    };
    if (text.size() % 2) return false;
    for (size_t i = 0; i < text.size(); i += 2) {
        const std::string token = Upper(text.substr(i, 2));
        const auto it = std::find_if(std::begin(kRights), std::end(kRights), [&](const auto& r) { return token == r.token; });
        if (it == std::end(kRights)) return false;
        mask |= it->bits;
    }
    return true;
}

uint32_t MapGeneric(uint32_t mask) {
    if (mask & kGenericAll) mask |= kFileAll;
    if (mask & kGenericRead) mask |= kFileRead;
    if (mask & kGenericWrite) mask |= kFileWrite;
    if (mask & kGenericExecute) mask |= kFileExecute;
    return mask & ~(kGenericAll | kGenericRead | kGenericWrite | kGenericExecute);
}

struct Ace {
    bool allow = false;
    bool known = true;     // false: a deny whose reach the text cannot tell (callback, object): not counted
    bool self = false;     // applies to the folder itself
    bool files = false;    // inherited by files made in it
    bool folders = false;  // inherited by folders made in it
    uint32_t mask = 0;
    std::string sid;
};

// The text's parts at the top level ("O:", "G:", "D:", "S:"), each by its letter.
bool SplitParts(const std::string& sddl, std::string parts[4], bool present[4], std::string& error) {
    static const char kLetters[] = "OGDS";
    int current = -1, depth = 0;
    for (size_t i = 0; i < sddl.size(); ++i) {
        const char c = sddl[i];
        if (c == '(') ++depth;
        if (c == ')' && --depth < 0) {
            error = "a ')' without its '('";
            return false;
        }
        const char* letter = depth == 0 && i + 1 < sddl.size() && sddl[i + 1] == ':' ? std::strchr(kLetters, std::toupper(c)) : nullptr;
        if (letter && *letter) {
            current = static_cast<int>(letter - kLetters);
            if (present[current]) {
                error = std::string("two ") + *letter + ": parts";
                return false;
            }
            present[current] = true;
            ++i;
            continue;
        }
        if (current < 0) {
            error = "text before the first part";
            return false;
        }
        if (!std::isspace(static_cast<unsigned char>(c))) parts[current] += c;
    }
    if (depth != 0) error = "an entry without its ')'";
    return depth == 0;
}

bool ParseAce(const std::string& body, Ace& ace, std::string& error) {
    std::vector<std::string> fields(1);
    int depth = 0;
    for (char c : body) {
        if (c == '(') ++depth;
        if (c == ')') --depth;
        if (c == ';' && depth == 0 && fields.size() < 7) fields.emplace_back();
        else fields.back() += c;
    }
    if (fields.size() < 6) {
        error = "an entry short of fields: (" + body + ")";
        return false;
    }
    const std::string type = Upper(fields[0]);
    if (type == "A" || type == "OA" || type == "XA" || type == "ZA") ace.allow = true;
    else if (type == "D") ace.allow = false;
    else if (type == "OD" || type == "XD") ace.known = false;
    else {
        error = "an entry of type \"" + fields[0] + "\" in the access list";
        return false;
    }
    bool inheritOnly = false;
    const std::string flags = Upper(fields[1]);
    if (flags.size() % 2) {
        error = "entry flags \"" + fields[1] + "\"";
        return false;
    }
    for (size_t i = 0; i < flags.size(); i += 2) {
        const std::string f = flags.substr(i, 2);
        if (f == "OI") ace.files = true;
        else if (f == "CI") ace.folders = true;
        else if (f == "IO") inheritOnly = true;
        else if (f != "NP" && f != "ID" && f != "SA" && f != "FA" && f != "TP" && f != "CR") {
            error = "entry flag \"" + f + "\"";
            return false;
        }
    }
    ace.self = !inheritOnly;
    uint32_t mask = 0;
    if (!RightsOf(fields[2], mask)) {
        error = "rights \"" + fields[2] + "\"";
        return false;
    }
    ace.mask = MapGeneric(mask);
    ace.sid = SidOf(fields[5]);
    if (ace.sid.empty()) {
        error = "account \"" + fields[5] + "\"";
        return false;
    }
    return true;
}

// The change rights sid holds on one target (the folder, or what it passes on to files or folders),
// the entries read in order as the system reads them: a right denied before it is allowed stays
// denied. A deny reaches sid only when it names sid or everyone: whether sid is a member of another
// group the text cannot tell, so such a deny is not counted.
uint32_t ChangeRights(const std::vector<Ace>& aces, bool Ace::*applies, const std::string& sid) {
    uint32_t granted = 0, denied = 0;
    for (const Ace& ace : aces) {
        if (!(ace.*applies) || !ace.known) continue;
        if (ace.allow && ace.sid == sid) granted |= ace.mask & ~denied;
        if (!ace.allow && (ace.sid == sid || ace.sid == kEveryone)) denied |= ace.mask & ~granted;
    }
    return granted;
}

void AddOnce(std::vector<std::string>& names, const std::string& name) {
    if (std::find(names.begin(), names.end(), name) == names.end()) names.push_back(name);
}

}  // namespace

bool OthersWhoMayChange(const std::string& sddl, FolderChange change, const std::string& self,
                        std::vector<std::string>& others, std::string& error) {
    others.clear();
    std::string parts[4];
    bool present[4] = {};
    if (!SplitParts(sddl, parts, present, error)) return false;
    const std::string& ownerText = parts[0];
    const std::string& dacl = parts[2];
    if (present[0]) {
        const std::string owner = SidOf(ownerText);
        if (owner.empty()) {
            error = "owner \"" + ownerText + "\"";
            return false;
        }
        // An owner may always read and rewrite the list (WRITE_DAC), unless OWNER RIGHTS entries
        // say otherwise; either way an owner that is not trusted is not to be trusted with the folder.
        if (!Trusted(owner, self)) others.push_back(NameOf(owner) + " (owner)");
    }
    const size_t firstAce = dacl.find('(');
    std::string flags = Upper(dacl.substr(0, firstAce));
    const size_t null = flags.find("NO_ACCESS_CONTROL");
    const bool nullList = null != std::string::npos;
    if (nullList) flags.erase(null, std::string("NO_ACCESS_CONTROL").size());
    for (size_t i = 0; i < flags.size();) {
        const size_t length = flags[i] == 'P' ? 1 : flags.compare(i, 2, "AI") == 0 || flags.compare(i, 2, "AR") == 0 ? 2 : 0;
        if (length == 0) {
            error = "list flags \"" + dacl.substr(0, firstAce) + "\"";
            return false;
        }
        i += length;
    }
    if (!present[2] || nullList) {
        AddOnce(others, NameOf(kEveryone) + ": no access list");
        return true;
    }
    std::vector<Ace> aces;
    for (size_t at = firstAce; at != std::string::npos && at < dacl.size();) {
        if (dacl[at] != '(') {
            error = "text between entries: \"" + dacl.substr(at) + "\"";
            return false;
        }
        int depth = 0;
        size_t end = at;
        for (; end < dacl.size(); ++end) {
            if (dacl[end] == '(') ++depth;
            if (dacl[end] == ')' && --depth == 0) break;
        }
        Ace ace;
        if (!ParseAce(dacl.substr(at + 1, end - at - 1), ace, error)) return false;
        aces.push_back(ace);
        at = end + 1;
    }
    const uint32_t wanted = change == FolderChange::Contents ? kContentsRights
                            : change == FolderChange::Names  ? kNamesRights
                                                             : kNamesRights & ~kDelete;
    for (const Ace& ace : aces) {
        if (!ace.allow || Trusted(ace.sid, self)) continue;
        // CREATOR OWNER stands for whoever makes something inside (who must be able to add to the
        // folder, and is counted for that); OWNER RIGHTS for the owner, counted above.
        if (ace.sid == kCreatorOwner || ace.sid == kOwnerRights) continue;
        uint32_t rights = ChangeRights(aces, &Ace::self, ace.sid);
        if (change == FolderChange::Contents)
            rights |= ChangeRights(aces, &Ace::files, ace.sid) | ChangeRights(aces, &Ace::folders, ace.sid);
        if (rights & wanted) AddOnce(others, NameOf(ace.sid));
    }
    return true;
}

std::string JoinAccountNames(const std::vector<std::string>& names) {
    std::string joined;
    for (const std::string& name : names) joined += (joined.empty() ? "" : ", ") + name;
    return joined;
}
