// Who may change a folder, by its access list's text, and the administrators-only list.
#include "archive/FolderAccess.h"

#include <cstdint>
#include <cstring>
#include <string_view>

const char kGuardedFolderSddl[] =
    "D:PAI(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)(A;OICI;0x1200a9;;;BU)(A;OICI;0x1200a9;;;S-1-15-2-1)";
const char kGuardedFolderWithOwnerSddl[] =
    "O:BAD:PAI(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)(A;OICI;0x1200a9;;;BU)(A;OICI;0x1200a9;;;S-1-15-2-1)";

namespace {

// The text is read in place, once in capitals: a copy of each field, a capitalised copy of each
// token and an error built from temporaries are each a call and a cleanup in every program that
// judges a folder. An entry names its account by a view, into the text or into kWellKnown, so that
// the list of entries holds no string of its own.
using Text = std::string_view;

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

// The accounts an access list of a folder names in practice, each as SDDL's two letters ("--": none),
// its SID and its name, the SID and the name each ended by a NUL: one string, with no table of
// addresses for the loader to relocate. Aliases that stand for accounts of the machine's own domain
// (LA, DU ...) are not resolved: they name accounts that are not the trusted ones.
constexpr char kWellKnown[] =
    "WDS-1-1-0\0Everyone\0"
    "COS-1-3-0\0CREATOR OWNER\0"
    "CGS-1-3-1\0CREATOR GROUP\0"
    "OWS-1-3-4\0OWNER RIGHTS\0"
    "NUS-1-5-2\0NETWORK\0"
    "IUS-1-5-4\0INTERACTIVE\0"
    "SUS-1-5-6\0SERVICE\0"
    "ANS-1-5-7\0ANONYMOUS LOGON\0"
    "PSS-1-5-10\0SELF\0"
    "AUS-1-5-11\0Authenticated Users\0"
    "RCS-1-5-12\0RESTRICTED\0"
    "SYS-1-5-18\0SYSTEM\0"
    "LSS-1-5-19\0LOCAL SERVICE\0"
    "NSS-1-5-20\0NETWORK SERVICE\0"
    "WRS-1-5-33\0WRITE RESTRICTED\0"
    "BAS-1-5-32-544\0Administrators\0"
    "BUS-1-5-32-545\0Users\0"
    "BGS-1-5-32-546\0Guests\0"
    "PUS-1-5-32-547\0Power Users\0"
    "AOS-1-5-32-548\0Account Operators\0"
    "SOS-1-5-32-549\0Server Operators\0"
    "POS-1-5-32-550\0Print Operators\0"
    "BOS-1-5-32-551\0Backup Operators\0"
    "RES-1-5-32-552\0Replicator\0"
    "RDS-1-5-32-555\0Remote Desktop Users\0"
    "ISS-1-5-32-568\0IIS_IUSRS\0"
    "ACS-1-15-2-1\0ALL APPLICATION PACKAGES\0"
    "--S-1-15-2-2\0ALL RESTRICTED APPLICATION PACKAGES\0"
    "--S-1-5-80-956008885-3418522649-1831038044-1853292631-2271478464\0TrustedInstaller\0";

// The entry of kWellKnown whose alias (byAlias) or SID is key; null when none is.
const char* WellKnown(Text key, bool byAlias) {
    for (const char* entry = kWellKnown; *entry;) {
        const char* sid = entry + 2;
        if (byAlias ? key == Text(entry, 2) : key == sid) return entry;
        const char* name = sid + std::strlen(sid) + 1;
        entry = name + std::strlen(name) + 1;
    }
    return nullptr;
}

// Letters as SDDL reads them, in any case (the C locale's, whatever the program's).
char UpperOf(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsCapital(char c) { return c >= 'A' && c <= 'Z'; }

// Whether text is word, its letters in any case (word in capitals).
bool Is(Text text, Text word) {
    if (text.size() != word.size()) return false;
    for (size_t i = 0; i < text.size(); ++i)
        if (UpperOf(text[i]) != word[i]) return false;
    return true;
}

// Which two-letter token of tokens (one after another) pair is; -1: none.
int TokenIndex(Text pair, const char* tokens) {
    for (int k = 0; tokens[2 * k]; ++k)
        if (pair == Text(tokens + 2 * k, 2)) return k;
    return -1;
}

// What could not be read, and the text: false, for the caller to return.
bool Fail(std::string& error, const char* what, Text text) {
    error = what;
    error += " \"";
    error.append(text.data(), text.size());
    error += '"';
    return false;
}

// An alias or a SID string (in capitals) as the account: a SID string, or the alias itself for an
// account of the machine's domain, which is not one of the trusted. False when it is neither.
bool SidOf(Text text, Text& sid) {
    if (text.size() > 4 && text.substr(0, 4) == "S-1-") {
        for (const char c : text.substr(4))
            if (!IsDigit(c) && c != '-') return false;
        sid = text;
        return true;
    }
    if (text.size() != 2 || !IsCapital(text[0]) || !IsCapital(text[1])) return false;
    const char* entry = WellKnown(text, true);
    sid = entry ? Text(entry + 2) : text;
    return true;
}

// "Users (S-1-5-32-545)", the SID alone, or "alias DU".
std::string NameOf(Text sid) {
    std::string name;
    const char* entry = WellKnown(sid, false);
    if (entry) {
        name = entry + 3 + sid.size();
        name += " (";
    } else if (sid.size() == 2) {
        name = "alias ";
    }
    name.append(sid.data(), sid.size());
    if (entry) name += ')';
    return name;
}

// self in any case.
bool Trusted(Text sid, const std::string& self) {
    return sid == "S-1-5-18" || sid == "S-1-5-32-544" || sid == kTrustedInstaller || (sid.size() > 2 && Is(self, sid));
}

// One right token of SDDL, or a number (in capitals).
bool RightsOf(Text text, uint32_t& mask) {
    mask = 0;
    if (text.size() > 2 && text[0] == '0' && text[1] == 'X') {
        if (text.size() > 10) return false;  // more than 32 bits
        for (const char c : text.substr(2)) {
            if (!IsDigit(c) && (c < 'A' || c > 'F')) return false;
            mask = mask << 4 | static_cast<uint32_t>(IsDigit(c) ? c - '0' : c - 'A' + 10);
        }
        return true;
    }
    static const char kTokens[] = "GAGRGWGXRCSDWDWOFAFRFWFXKAKRKWKXCCDCLCSWRPWPDTLOCRNRNWNX";
    static const uint32_t kBits[] = {
        kGenericAll, kGenericRead, kGenericWrite, kGenericExecute, 0x20000, kDelete, kWriteDac, kWriteOwner,
        kFileAll,    kFileRead,    kFileWrite,    kFileExecute,    0xF003F, 0x20019, 0x20006,   0x20019,
        0x1,         0x2,          0x4,           0x8,             0x10,    0x20,    0x40,      0x80,
        0x100,       0x1,          0x2,           0x4,
    };
    if (text.size() % 2) return false;
    for (size_t i = 0; i < text.size(); i += 2) {
        const int k = TokenIndex(text.substr(i, 2), kTokens);
        if (k < 0) return false;
        mask |= kBits[k];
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
    Text sid;
};

// The text's parts at the top level ("O:", "G:", "D:", "S:"), each by its letter, in capitals.
bool SplitParts(Text sddl, std::string parts[4], bool present[4], std::string& error) {
    static const char kLetters[] = "OGDS";
    int current = -1, depth = 0;
    for (size_t i = 0; i < sddl.size(); ++i) {
        const char c = sddl[i];
        if (c == '(') ++depth;
        if (c == ')' && --depth < 0) return Fail(error, "a ')' without its '('", sddl.substr(0, i + 1));
        const char* letter = depth == 0 && i + 1 < sddl.size() && sddl[i + 1] == ':' && c ? std::strchr(kLetters, UpperOf(c)) : nullptr;
        if (letter) {
            current = static_cast<int>(letter - kLetters);
            if (present[current]) return Fail(error, "a second part", sddl.substr(i, 2));
            present[current] = true;
            ++i;
            continue;
        }
        if (current < 0) return Fail(error, "text before the first part", sddl);
        if (c != ' ' && (c < '\t' || c > '\r')) parts[current] += UpperOf(c);
    }
    return depth == 0 || Fail(error, "an entry without its ')'", sddl);
}

bool ParseAce(Text body, Ace& ace, std::string& error) {
    // Fields split at the semicolons outside parentheses; a seventh (a condition) keeps the rest whole.
    Text fields[7];
    size_t count = 0, start = 0;
    int depth = 0;
    for (size_t i = 0; i < body.size(); ++i) {
        const char c = body[i];
        if (c == '(') ++depth;
        if (c == ')') --depth;
        if (c == ';' && depth == 0 && count < 6) {
            fields[count++] = body.substr(start, i - start);
            start = i + 1;
        }
    }
    fields[count++] = body.substr(start);
    if (count < 6) return Fail(error, "an entry short of fields", body);
    const Text type = fields[0];
    if (type == "A" || type == "OA" || type == "XA" || type == "ZA") ace.allow = true;
    else if (type == "D") ace.allow = false;
    else if (type == "OD" || type == "XD") ace.known = false;
    else return Fail(error, "an entry of type", type);
    bool inheritOnly = false;
    const Text flags = fields[1];
    if (flags.size() % 2) return Fail(error, "entry flags", flags);
    for (size_t i = 0; i < flags.size(); i += 2) {
        switch (TokenIndex(flags.substr(i, 2), "OICIIONPIDSAFATPCR")) {
        case -1: return Fail(error, "entry flag", flags.substr(i, 2));
        case 0: ace.files = true; break;
        case 1: ace.folders = true; break;
        case 2: inheritOnly = true; break;
        default: break;  // no inheritance further down, inherited, audit flags: nothing to the change
        }
    }
    ace.self = !inheritOnly;
    uint32_t mask = 0;
    if (!RightsOf(fields[2], mask)) return Fail(error, "rights", fields[2]);
    ace.mask = MapGeneric(mask);
    return SidOf(fields[5], ace.sid) || Fail(error, "account", fields[5]);
}

// The change rights sid holds on one target (the folder, or what it passes on to files or folders),
// the entries read in order as the system reads them: a right denied before it is allowed stays
// denied. A deny reaches sid only when it names sid or everyone: whether sid is a member of another
// group the text cannot tell, so such a deny is not counted.
uint32_t ChangeRights(const std::vector<Ace>& aces, bool Ace::*applies, Text sid) {
    uint32_t granted = 0, denied = 0;
    for (const Ace& ace : aces) {
        if (!(ace.*applies) || !ace.known) continue;
        if (ace.allow && ace.sid == sid) granted |= ace.mask & ~denied;
        if (!ace.allow && (ace.sid == sid || ace.sid == kEveryone)) denied |= ace.mask & ~granted;
    }
    return granted;
}

// A plain loop: std::find's is unrolled four times over.
void AddOnce(std::vector<std::string>& names, std::string name) {
    for (const std::string& n : names)
        if (n == name) return;
    names.push_back(std::move(name));
}

}  // namespace

bool OthersWhoMayChange(const std::string& sddl, FolderChange change, const std::string& self,
                        std::vector<std::string>& others, std::string& error) {
    others.clear();
    std::string parts[4];
    bool present[4] = {};
    if (!SplitParts(sddl, parts, present, error)) return false;
    if (present[0]) {
        Text owner;
        if (!SidOf(parts[0], owner)) return Fail(error, "owner", parts[0]);
        // An owner may always read and rewrite the list (WRITE_DAC), unless OWNER RIGHTS entries
        // say otherwise; either way an owner that is not trusted is not to be trusted with the folder.
        if (!Trusted(owner, self)) others.push_back(NameOf(owner) + " (owner)");
    }
    const Text dacl = parts[2];
    const size_t firstAce = dacl.find('(');
    std::string flags(dacl.substr(0, firstAce));
    const size_t null = flags.find("NO_ACCESS_CONTROL");
    const bool nullList = null != std::string::npos;
    if (nullList) flags.erase(null, sizeof "NO_ACCESS_CONTROL" - 1);
    for (size_t i = 0; i < flags.size();) {
        const size_t length = flags[i] == 'P' ? 1 : flags.compare(i, 2, "AI") == 0 || flags.compare(i, 2, "AR") == 0 ? 2 : 0;
        if (length == 0) return Fail(error, "list flags", dacl.substr(0, firstAce));
        i += length;
    }
    if (!present[2] || nullList) {
        others.push_back("Everyone (S-1-1-0): sem lista de acesso");
        return true;
    }
    std::vector<Ace> aces;
    for (size_t at = firstAce; at != Text::npos && at < dacl.size();) {
        if (dacl[at] != '(') return Fail(error, "text between entries", dacl.substr(at));
        int depth = 0;
        size_t end = at;
        for (; end < dacl.size(); ++end) {
            if (dacl[end] == '(') ++depth;
            if (dacl[end] == ')' && --depth == 0) break;
        }
        aces.emplace_back();
        if (!ParseAce(dacl.substr(at + 1, end - at - 1), aces.back(), error)) return false;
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
    for (const std::string& name : names) {
        if (!joined.empty()) joined += ", ";
        joined += name;
    }
    return joined;
}
