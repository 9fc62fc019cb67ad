// pejoin: joins resources to a Windows program, so that a product's installer is made from the
// installer program the build made once, without a compiler or a linker.
//
// The program's resource tree is read whole, the given resources are put in it (replacing any of the
// same type and name, in every language), and the new tree is written as a new last section. The old
// resource section keeps its place in memory but loses its bytes in the file, so nothing is carried
// twice. Sections stay aligned in the file as the link aligned them, except the new resource section,
// which starts on a page of the file: Wine maps a section from the file only when its bytes start on a
// page and reads any other into private memory, and that section holds the payload.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

const char kUsage[] =
    "usage: pejoin PROGRAM OUT [--icon GROUP=FILE.ico] TYPE/NAME=FILE...\n"
    "Writes OUT: PROGRAM with the resources FILE joined to it. TYPE and NAME are numbers (10 is RCDATA,\n"
    "16 the version) or names (stored in capitals, as Windows looks them up). A resource of the same\n"
    "type and name, in any language, is replaced; a new one takes the neutral language.\n"
    "--icon: the icon group GROUP (MAINICON, the file's own icon) and its pictures become the icon\n"
    "file's; the pictures of the group it replaces go with it.\n";

struct Fault : std::runtime_error {
    using std::runtime_error::runtime_error;
};

using Bytes = std::vector<uint8_t>;

uint16_t Get16(const Bytes& b, size_t at) {
    if (at + 2 > b.size()) throw Fault("the file ends inside its headers");
    return uint16_t(b[at] | b[at + 1] << 8);
}
uint32_t Get32(const Bytes& b, size_t at) {
    if (at + 4 > b.size()) throw Fault("the file ends inside its headers");
    return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 | uint32_t(b[at + 3]) << 24;
}
void Put16(Bytes& b, size_t at, uint16_t v) {
    b[at] = uint8_t(v);
    b[at + 1] = uint8_t(v >> 8);
}
void Put32(Bytes& b, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + i] = uint8_t(v >> (8 * i));
}
uint32_t AlignUp(uint32_t v, uint32_t to) { return (v + to - 1) / to * to; }

// A resource directory key: a number, or a name (UTF-16 code units) when name is not empty. Names sort
// before numbers, as the loader's binary search expects.
struct Key {
    std::u16string name;
    uint32_t id = 0;
    bool operator<(const Key& o) const {
        if (name.empty() != o.name.empty()) return !name.empty();
        return name.empty() ? id < o.id : name < o.name;
    }
    bool operator==(const Key& o) const { return name == o.name && id == o.id; }
};

struct Leaf {
    Bytes data;
    uint32_t codePage = 0;
};
using Tree = std::map<Key, std::map<Key, std::map<Key, Leaf>>>;  // type, name, language

Key ParseKey(const std::string& text) {
    if (text.empty()) throw Fault("an empty resource type or name");
    Key key;
    if (text.find_first_not_of("0123456789") == std::string::npos) {
        if (text.size() > 5 || std::stoul(text) > 0xFFFF) throw Fault("resource number " + text + " is over 65535");
        key.id = uint32_t(std::stoul(text));
        return key;
    }
    for (const unsigned char c : text) {
        if (c < 0x21 || c > 0x7E) throw Fault("resource name " + text + ": only printable ASCII letters");
        key.name.push_back(char16_t(std::toupper(c)));
    }
    return key;
}

struct Section {
    size_t header;  // offset of its header in the file
    uint32_t virtualSize, rva, rawSize, rawPointer;
};

struct Program {
    Bytes file;
    size_t optional = 0;  // offset of the optional header
    bool wide = false;    // PE32+
    std::vector<Section> sections;

    size_t DataDirectory(int index) const { return optional + (wide ? 112 : 96) + 8 * index; }

    // The file offset of size bytes at rva, all inside one section's bytes.
    size_t At(uint32_t rva, uint32_t size) const {
        for (const Section& s : sections)
            if (rva >= s.rva && uint64_t(rva) + size <= uint64_t(s.rva) + std::min(s.rawSize, s.virtualSize))
                return s.rawPointer + (rva - s.rva);
        throw Fault("resource bytes lie outside the program's sections");
    }
};

Program ReadProgram(Bytes file) {
    Program p;
    p.file = std::move(file);
    if (p.file.size() < 64 || p.file[0] != 'M' || p.file[1] != 'Z') throw Fault("not a Windows program");
    const size_t pe = Get32(p.file, 60);
    if (Get32(p.file, pe) != 0x00004550) throw Fault("not a Windows program (no PE signature)");
    const uint16_t count = Get16(p.file, pe + 6);
    const uint16_t optionalSize = Get16(p.file, pe + 20);
    if (Get32(p.file, pe + 12) != 0) throw Fault("the program carries a symbol table; join to a stripped program");
    p.optional = pe + 24;
    const uint16_t magic = Get16(p.file, p.optional);
    if (magic != 0x10B && magic != 0x20B) throw Fault("unknown optional header");
    p.wide = magic == 0x20B;
    if (Get32(p.file, p.optional + (p.wide ? 108 : 92)) < 5) throw Fault("too few data directories");
    if (Get32(p.file, p.DataDirectory(4)) != 0) throw Fault("the program is signed; join first, then sign");
    // Debug data is found by its place in the file, which the join moves.
    if (Get32(p.file, p.DataDirectory(6)) != 0) throw Fault("the program carries debug data; join to a stripped program");
    const size_t table = p.optional + optionalSize;
    for (size_t i = 0; i < count; ++i) {
        const size_t h = table + 40 * i;
        p.sections.push_back({h, Get32(p.file, h + 8), Get32(p.file, h + 12), Get32(p.file, h + 16), Get32(p.file, h + 20)});
        const Section& s = p.sections.back();
        if (uint64_t(s.rawPointer) + s.rawSize > p.file.size()) throw Fault("a section lies past the end of the file");
    }
    return p;
}

// The resource tree of the program (empty when it has none). Every offset is checked against the
// section before it is followed, and the depth is fixed at three levels.
Tree ReadTree(const Program& p) {
    Tree tree;
    const uint32_t rva = Get32(p.file, p.DataDirectory(2)), size = Get32(p.file, p.DataDirectory(2) + 4);
    if (rva == 0 || size == 0) return tree;
    const size_t base = p.At(rva, size);
    auto entries = [&](uint32_t offset, auto&& each) {
        if (uint64_t(offset) + 16 > size) throw Fault("a resource directory lies outside the resources");
        const size_t at = base + offset;
        const unsigned n = Get16(p.file, at + 12) + Get16(p.file, at + 14);
        if (uint64_t(offset) + 16 + 8ull * n > size) throw Fault("a resource directory lies outside the resources");
        for (unsigned i = 0; i < n; ++i) {
            const uint32_t name = Get32(p.file, at + 16 + 8 * i), target = Get32(p.file, at + 20 + 8 * i);
            Key key;
            if (name & 0x80000000u) {
                const uint32_t o = name & 0x7FFFFFFFu;
                if (uint64_t(o) + 2 > size) throw Fault("a resource name lies outside the resources");
                const unsigned length = Get16(p.file, base + o);
                if (length == 0 || uint64_t(o) + 2 + 2ull * length > size) throw Fault("a resource name lies outside the resources");
                for (unsigned c = 0; c < length; ++c) key.name.push_back(char16_t(Get16(p.file, base + o + 2 + 2 * c)));
            } else {
                key.id = name;
            }
            each(key, target);
        }
    };
    entries(0, [&](const Key& type, uint32_t typeTarget) {
        if (!(typeTarget & 0x80000000u)) throw Fault("a resource type without a directory");
        entries(typeTarget & 0x7FFFFFFFu, [&](const Key& name, uint32_t nameTarget) {
            if (!(nameTarget & 0x80000000u)) throw Fault("a resource name without a directory");
            entries(nameTarget & 0x7FFFFFFFu, [&](const Key& language, uint32_t leaf) {
                if ((leaf & 0x80000000u) || uint64_t(leaf) + 16 > size) throw Fault("a resource without its data entry");
                const uint32_t dataRva = Get32(p.file, base + leaf), dataSize = Get32(p.file, base + leaf + 4);
                const size_t at = p.At(dataRva, dataSize);
                Leaf& l = tree[type][name][language];
                l.data.assign(p.file.begin() + at, p.file.begin() + at + dataSize);
                l.codePage = Get32(p.file, base + leaf + 8);
            });
        });
    });
    return tree;
}

// The tree as a resource section placed at rva: directories, then names, then data entries, then the
// data, each resource's bytes aligned to 8.
Bytes WriteTree(const Tree& tree, uint32_t rva) {
    size_t directories = 16 + 16 * tree.size(), names = 0, leaves = 0;
    auto nameSize = [](const Key& k) { return k.name.empty() ? 0 : 2 + 2 * k.name.size(); };
    for (const auto& [type, byName] : tree) {
        directories += 8 * byName.size() + 16 * byName.size();
        names += nameSize(type);
        for (const auto& [name, byLanguage] : byName) {
            directories += 8 * byLanguage.size();
            names += nameSize(name);
            leaves += byLanguage.size();
        }
    }
    directories += 8 * tree.size();
    const size_t namesAt = directories, entriesAt = AlignUp(uint32_t(namesAt + names), 8);
    size_t dataSize = 0;
    for (const auto& [type, byName] : tree)
        for (const auto& [name, byLanguage] : byName)
            for (const auto& [language, leaf] : byLanguage) dataSize += AlignUp(uint32_t(leaf.data.size()), 8);
    const size_t dataAt = entriesAt + 16 * leaves;
    if (dataAt + dataSize > 0x7FFFFFFFu) throw Fault("the resources are larger than 2 GiB");
    Bytes out(dataAt + dataSize, 0);

    size_t nextDirectory = 0, nextName = namesAt, nextEntry = entriesAt, nextData = dataAt;
    auto nameField = [&](const Key& k) -> uint32_t {
        if (k.name.empty()) return k.id;
        const size_t at = nextName;
        Put16(out, at, uint16_t(k.name.size()));
        for (size_t c = 0; c < k.name.size(); ++c) Put16(out, at + 2 + 2 * c, k.name[c]);
        nextName += nameSize(k);
        return uint32_t(at) | 0x80000000u;
    };
    // A directory's header and entries; returns where its entries start.
    auto directory = [&](size_t namedCount, size_t total) {
        const size_t at = nextDirectory;
        Put16(out, at + 12, uint16_t(namedCount));
        Put16(out, at + 14, uint16_t(total - namedCount));
        nextDirectory += 16 + 8 * total;
        return at + 16;
    };
    auto named = [](const auto& m) {
        return size_t(std::count_if(m.begin(), m.end(), [](const auto& e) { return !e.first.name.empty(); }));
    };
    size_t typeEntry = directory(named(tree), tree.size());
    for (const auto& [type, byName] : tree) {
        Put32(out, typeEntry, nameField(type));
        Put32(out, typeEntry + 4, uint32_t(nextDirectory) | 0x80000000u);
        typeEntry += 8;
        size_t nameEntry = directory(named(byName), byName.size());
        for (const auto& [name, byLanguage] : byName) {
            Put32(out, nameEntry, nameField(name));
            Put32(out, nameEntry + 4, uint32_t(nextDirectory) | 0x80000000u);
            nameEntry += 8;
            size_t languageEntry = directory(named(byLanguage), byLanguage.size());
            for (const auto& [language, leaf] : byLanguage) {
                Put32(out, languageEntry, nameField(language));
                Put32(out, languageEntry + 4, uint32_t(nextEntry));
                languageEntry += 8;
                Put32(out, nextEntry, uint32_t(rva + nextData));
                Put32(out, nextEntry + 4, uint32_t(leaf.data.size()));
                Put32(out, nextEntry + 8, leaf.codePage);
                nextEntry += 16;
                std::copy(leaf.data.begin(), leaf.data.end(), out.begin() + nextData);
                nextData += AlignUp(uint32_t(leaf.data.size()), 8);
            }
        }
    }
    return out;
}

// The checksum the loader checks for drivers and signing tools report: 16-bit sums with carries
// folded, the checksum field itself left out, plus the file's length.
uint32_t Checksum(const Bytes& file, size_t field) {
    uint64_t sum = 0;
    for (size_t i = 0; i < file.size(); i += 2) {
        if (i == field || i == field + 2) continue;
        sum += file[i] | (i + 1 < file.size() ? file[i + 1] << 8 : 0);
        sum = (sum & 0xFFFF) + (sum >> 16);
    }
    sum = (sum & 0xFFFF) + (sum >> 16);
    return uint32_t(sum + file.size());
}

constexpr uint32_t kPage = 4096;

// The program with tree as its resources: the old resource section's bytes leave the file (its
// memory keeps its place, zero-filled) and the tree follows the last section.
Bytes Rebuild(const Program& p, const Tree& tree) {
    const uint32_t fileAlign = Get32(p.file, p.optional + 36), sectionAlign = Get32(p.file, p.optional + 32);
    const uint32_t headersSize = Get32(p.file, p.optional + 60);
    if (fileAlign == 0 || sectionAlign == 0) throw Fault("the program has no alignment");
    const size_t table = p.sections.front().header;
    if (table + 40 * (p.sections.size() + 1) > headersSize) throw Fault("no room for one more section header");
    const uint32_t oldRsrc = Get32(p.file, p.DataDirectory(2));

    Bytes out(p.file.begin(), p.file.begin() + headersSize);
    int64_t initialized = Get32(p.file, p.optional + 8);
    uint32_t end = 0;
    for (const Section& s : p.sections) {
        end = std::max(end, AlignUp(s.rva + std::max(s.virtualSize, s.rawSize), sectionAlign));
        const bool dropped = oldRsrc != 0 && s.rva == oldRsrc;
        if (dropped || s.rawSize == 0) {
            if (dropped) {
                initialized -= s.rawSize;
                Put32(out, s.header + 16, 0);
                Put32(out, s.header + 20, 0);
                Put32(out, s.header + 36, 0x40000080u);  // uninitialized, read
                std::memcpy(&out[s.header], ".oldrsrc", 8);  // tools look for resources by this name
            }
            continue;
        }
        const uint32_t at = AlignUp(uint32_t(out.size()), fileAlign);
        out.resize(at);
        out.insert(out.end(), p.file.begin() + s.rawPointer, p.file.begin() + s.rawPointer + s.rawSize);
        Put32(out, s.header + 20, at);
    }
    const Bytes resources = WriteTree(tree, end);
    const size_t header = table + 40 * p.sections.size();
    std::fill(out.begin() + header, out.begin() + header + 40, 0);
    std::memcpy(&out[header], ".rsrc\0\0\0", 8);
    const uint32_t raw = AlignUp(uint32_t(resources.size()), fileAlign);
    const uint32_t at = AlignUp(uint32_t(out.size()), std::max(fileAlign, kPage));
    Put32(out, header + 8, uint32_t(resources.size()));
    Put32(out, header + 12, end);
    Put32(out, header + 16, raw);
    Put32(out, header + 20, at);
    Put32(out, header + 36, 0x40000040u);  // initialized data, read
    out.resize(at);
    out.insert(out.end(), resources.begin(), resources.end());
    out.resize(at + raw, 0);

    const size_t pe = Get32(p.file, 60);
    Put16(out, pe + 6, uint16_t(p.sections.size() + 1));
    Put32(out, p.optional + 8, uint32_t(initialized + raw));
    Put32(out, p.optional + 56, AlignUp(end + uint32_t(resources.size()), sectionAlign));
    Put32(out, p.DataDirectory(2), end);
    Put32(out, p.DataDirectory(2) + 4, uint32_t(resources.size()));
    Put32(out, p.optional + 64, Checksum(out, p.optional + 64));
    return out;
}

constexpr uint32_t kIconType = 3, kIconGroupType = 14;

// The icon ids a group lists: a 6-byte header (reserved, type 1, count), then 14-byte entries whose
// last two bytes are the id of an RT_ICON resource.
std::vector<uint16_t> GroupIcons(const Bytes& group) {
    if (group.size() < 6 || Get16(group, 2) != 1) throw Fault("an icon group that is not one");
    const unsigned count = Get16(group, 4);
    if (6 + 14ull * count > group.size()) throw Fault("an icon group longer than its resource");
    std::vector<uint16_t> ids;
    for (unsigned i = 0; i < count; ++i) ids.push_back(Get16(group, 6 + 14 * i + 12));
    return ids;
}

// Puts the icon file's pictures in the tree as the icon group name: a program whose file keeps the
// template's pictures beside the new group would show the maker's icon in one place and another
// company's in the next (Explorer picks a group's picture by its id), so the pictures only the
// replaced group listed leave the tree, and the new ones take the lowest free ids.
void ReplaceIcon(Tree& tree, const Key& name, const Bytes& ico, const std::string& path) {
    if (ico.size() < 6 || Get16(ico, 0) != 0 || Get16(ico, 2) != 1 || Get16(ico, 4) == 0)
        throw Fault(path + ": not an icon file (no icon header)");
    const unsigned count = Get16(ico, 4);
    if (6 + 16ull * count > ico.size())
        throw Fault(path + ": its " + std::to_string(count) + " entries pass its end (" + std::to_string(ico.size()) + " bytes)");

    auto& groups = tree[Key{{}, kIconGroupType}];
    auto& icons = tree[Key{{}, kIconType}];
    std::vector<uint16_t> kept;  // the pictures other groups list stay
    for (const auto& [other, byLanguage] : groups)
        if (!(other == name))
            for (const auto& [language, leaf] : byLanguage)
                for (const uint16_t id : GroupIcons(leaf.data)) kept.push_back(id);
    for (const auto& [language, leaf] : groups[name])
        for (const uint16_t id : GroupIcons(leaf.data))
            if (std::find(kept.begin(), kept.end(), id) == kept.end()) icons.erase(Key{{}, id});
    groups[name].clear();

    Bytes group(6 + 14 * count, 0);
    Put16(group, 2, 1);
    Put16(group, 4, uint16_t(count));
    uint32_t id = 1;
    for (unsigned i = 0; i < count; ++i) {
        const size_t entry = 6 + 16 * i;
        const uint32_t length = Get32(ico, entry + 8), offset = Get32(ico, entry + 12);
        if (length == 0 || uint64_t(offset) + length > ico.size())
            throw Fault(path + ": picture " + std::to_string(i + 1) + " (" + std::to_string(length) + " bytes at " +
                        std::to_string(offset) + ") lies outside the file's " + std::to_string(ico.size()) + " bytes");
        while (icons.count(Key{{}, id})) ++id;
        if (id > 0xFFFF) throw Fault("no free icon id for " + path);
        std::copy(ico.begin() + entry, ico.begin() + entry + 12, group.begin() + 6 + 14 * i);  // size, colours, bits, length
        Put16(group, 6 + 14 * i + 12, uint16_t(id));
        icons[Key{{}, id}][Key{}].data.assign(ico.begin() + offset, ico.begin() + offset + length);
    }
    groups[name][Key{}].data = std::move(group);
}

Bytes ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    if (!in) throw Fault("cannot read " + path);
    Bytes bytes(static_cast<size_t>(in.tellg()));
    in.seekg(0);
    if (!in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size())))
        throw Fault("cannot read " + path);
    return bytes;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    if (args.size() == 1 && (args[0] == "-h" || args[0] == "--help")) {
        std::fputs(kUsage, stdout);
        return 0;
    }
    if (args.size() < 3) {
        std::fputs(kUsage, stderr);
        return 2;
    }
    try {
        const Program program = ReadProgram(ReadFile(args[0]));
        Tree tree = ReadTree(program);
        for (size_t i = 2; i < args.size(); ++i) {
            if (args[i] == "--icon") {
                const std::string value = i + 1 < args.size() ? args[++i] : "";
                const size_t equals = value.find('=');
                if (equals == std::string::npos) throw Fault("--icon " + value + ": expected GROUP=FILE.ico");
                const std::string path = value.substr(equals + 1);
                ReplaceIcon(tree, ParseKey(value.substr(0, equals)), ReadFile(path), path);
                continue;
            }
            const size_t slash = args[i].find('/'), equals = args[i].find('=');
            if (slash == std::string::npos || equals == std::string::npos || equals < slash)
                throw Fault(args[i] + ": expected TYPE/NAME=FILE");
            const Key type = ParseKey(args[i].substr(0, slash)), name = ParseKey(args[i].substr(slash + 1, equals - slash - 1));
            auto& byLanguage = tree[type][name];
            byLanguage.clear();
            byLanguage[Key{}].data = ReadFile(args[i].substr(equals + 1));
        }
        const Bytes out = Rebuild(program, tree);
        const std::string temporary = args[1] + ".joining";
        {
            std::ofstream file(temporary, std::ios::binary | std::ios::trunc);
            file.write(reinterpret_cast<const char*>(out.data()), std::streamsize(out.size()));
            if (!file.flush()) {
                std::remove(temporary.c_str());
                throw Fault("cannot write " + args[1]);
            }
        }
        if (std::rename(temporary.c_str(), args[1].c_str()) != 0) {
            std::remove(temporary.c_str());
            throw Fault("cannot write " + args[1]);
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "pejoin: %s: %s\n", args[0].c_str(), e.what());
        return 1;
    }
    return 0;
}
