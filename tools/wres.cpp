// wres: turns window descriptions into window resources and back, and packs files as FileData values.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "CommandLine.h"
#include "app/InstallerClasses.h"
#include "archive/CodePage.h"
#include "framework/DescriptionCheck.h"
#include "framework/PngImage.h"
#include "framework/ResourceStream.h"
#include "framework/ResourceText.h"
#include "payload/CompressStream.h"
#include "payload/SolidStream.h"
#include "payload/SolidWriter.h"

namespace {
using tools::Args;
using tools::UsageError;

const char kUsage[] =
    "usage: wres compile DESCRIPTION OUT [--payload FILE]\n"
    "       wres dump RESOURCE\n"
    "       wres picture PNG\n"
    "       wres filedata write FILE VALUE [--compress [--smallest] | --solid [--x86]]\n"
    "       wres filedata read VALUE FILE [--compressed]\n"
    "wres COMMAND --help tells more; wres --version tells the version.\n";

const std::map<std::string, std::string> kHelp = {
    {"compile",
     "usage: wres compile DESCRIPTION OUT [--payload FILE]\n"
     "Turns a window description (text) into the window's resource stream (\"TPF0\"). With --payload, the\n"
     "embedded-file component (TFileSource) carries FILE as its FileData; a FILE that is a solid value\n"
     "(sbk create --solid) is carried as it is, with Compress set. The description is UTF-8 (a\n"
     "byte-order mark is allowed) and its texts are stored in code page 1252. Its classes, settings,\n"
     "values and handlers are checked against the installer window's classes; a fault names its line.\n"},
    {"dump", "usage: wres dump RESOURCE\nPrints a window resource stream as its text description.\n"},
    {"picture", "usage: wres picture PNG\nDecodes the picture whole, as the installer's window does, and prints its\n"
                "width and height; a picture it cannot show is a fault (exit code 1).\n"},
    {"filedata",
     "usage: wres filedata write FILE VALUE [--compress [--smallest] | --solid [--x86]]\n"
     "       wres filedata read VALUE FILE [--compressed]\n"
     "write packs FILE as a FileData value (its length and bytes, with --compress the \"PMCS10\"\n"
     "container, with --solid the \"PMXZ10\" form: one xz stream, LZMA2, and with --x86 the x86 branch\n"
     "filter); read writes the file a value carries back out (--compressed: either compressed form, as\n"
     "its signature says). --smallest searches for the shortest\n"
     "blocks of the same format: slow (a second or so for 100 KiB), for a file written once and read often.\n"},
};

// Opened in binary mode so that the bytes arrive unchanged; Picture reads PNG data through this
// too.
std::string ReadText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw Exception("cannot read " + path);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// A description is UTF-8, with or without a byte-order mark; the resource holds its texts in code page
// 1252. A line that is no UTF-8, or holds a character the code page has no byte for, is a fault.
std::string DescriptionToCp1252(const std::string& path, std::string text) {
    if (text.compare(0, 3, "\xEF\xBB\xBF") == 0) text.erase(0, 3);
    std::string out, line;
    size_t number = 1;
    // The <= gives the text after the last newline a turn, even when it is empty. For "a\nb" start
    // is 0, then 2, then 4, which ends the loop; min turns a missing newline into the end of the
    // text.
    for (size_t start = 0; start <= text.size(); ++number) {
        const size_t end = std::min(text.find('\n', start), text.size());
        const std::string utf8 = text.substr(start, end - start);
        if (!sbk::Utf8ToCp1252(utf8, line)) {
            std::string fault = "the text is not UTF-8";
            // The first character the code page cannot hold: the longest prefix that converts ends before it.
            for (size_t from = 0, to = 1; sbk::IsUtf8(utf8) && to <= utf8.size(); ++to) {
                // Moves to past the continuation bytes (10xxxxxx), so that each piece tried is one
                // whole character. In "aЖ", three bytes, "a" converts at to = 1, to = 2 is
                // skipped, and to = 3 tries "Ж", which fails and is named. A line that is not
                // UTF-8 never enters this loop and keeps the first message.
                if (to < utf8.size() && (static_cast<uint8_t>(utf8[to]) & 0xC0) == 0x80) continue;
                if (!sbk::Utf8ToCp1252(utf8.substr(from, to - from), line)) {
                    fault = "\"" + utf8.substr(from, to - from) + "\" has no character in code page 1252";
                    break;
                }
                from = to;
            }
            throw Exception(path + ":" + std::to_string(number) + ": " + fault);
        }
        out += line;
        // Newlines are carried over one for one, so the line numbers that Compile reports later
        // match the file. None is added after a last line that had none.
        if (end < text.size()) out += '\n';
        start = end + 1;
    }
    return out;
}

// Looks at the next byte without consuming it. A zero is the end of a list; any other value is the
// length byte of the short string that the next read needs in full.
uint8_t PeekByte(TStream& s) {
    uint8_t b;
    s.ReadBuffer(&b, 1);
    s.Seek(-1, SeekOrigin::Current);
    return b;
}

// Copies one entry of a resource, giving the embedded-file component (class TFileSource) the
// payload as its FileData; returns whether it found one.
bool CopyWithPayload(TStream& in, TStream& out, const std::string& payload, int depth) {
    if (depth > kMaxNesting) throw Exception("components nested too deeply");
    const std::string cls = ReadShortString(in);
    const std::string name = ReadShortString(in);
    WriteShortString(out, cls);
    WriteShortString(out, name);
    const bool target = SameTextAscii(cls, "TFileSource");
    std::unique_ptr<TFileStream> file;
    bool solid = false, compress = false, compressSeen = false;
    if (target) {
        file = std::make_unique<TFileStream>(payload, fmOpenRead | fmShareDenyWrite);
        solid = IsSolidValueAt(*file);
    }
    while (PeekByte(in) != 0) {
        const std::string prop = ReadShortString(in);
        Value v = ReadValue(in);
        if (target && SameTextAscii(prop, "FileData")) continue;
        if (target && SameTextAscii(prop, "Compress")) {
            // A solid payload is a compressed value: the component reads it so only with Compress set.
            if (solid) v.type = ValueType::vaTrue;
            compress = v.type == ValueType::vaTrue;
            compressSeen = true;
        }
        WriteShortString(out, prop);
        WriteValue(out, v);
    }
    in.Seek(1, SeekOrigin::Current);
    if (target) {
        if (solid && !compressSeen)
            throw Exception(payload + " is a solid value, and " + name + " stores no Compress setting to say so");
        const int64_t length = file->Size();
        if (length > INT32_MAX) throw Exception(payload + " is too large to embed (2 GiB or more)");
        TMemoryStream value;
        if (solid) {
            // Carried as it is, after the checks its reader makes first.
            const int64_t whole = ReadSolidHeader(*file).ValueLength();
            if (whole != length)
                throw Exception(payload + ": its solid header says " + std::to_string(whole) + " bytes, the file holds " +
                                std::to_string(length));
            file->SetPosition(0);
            value.CopyFrom(*file, length);
        } else {
            WriteFileDataValue(*file, static_cast<int32_t>(length), compress, value);
        }
        Value data;
        data.type = ValueType::vaBinary;
        data.text.assign(reinterpret_cast<const char*>(value.Memory()), static_cast<size_t>(value.Size()));
        WriteShortString(out, "FileData");
        WriteValue(out, data);
    }
    out.WriteBuffer("", 1);
    bool found = target;
    while (PeekByte(in) != 0) found |= CopyWithPayload(in, out, payload, depth + 1);
    in.Seek(1, SeekOrigin::Current);
    out.WriteBuffer("", 1);
    return found;
}

int Compile(const Args& args) {
    const std::string payload = args.options.count("payload") ? args.options.at("payload") : std::string();
    const std::vector<std::string>& files = args.positional;
    if (files.size() != 2) throw UsageError{"compile takes DESCRIPTION and OUT"};
    // Stays outside the try block: these two functions already put the path in their messages, and
    // the handlers below would add it again.
    const std::string text = DescriptionToCp1252(files[0], ReadText(files[0]));
    TMemoryStream binary;
    try {
        // The description's own folder is handed to the converter: "ui/main.txt" gives "ui", a
        // bare name gives ".".
        const size_t slash = files[0].find_last_of('/');
        DescriptionCheck check(InstallerClasses());
        TextToResource(text, binary, slash == std::string::npos ? "." : files[0].substr(0, slash), &check);
    } catch (const EDescriptionError& e) {
        // Adds the line, as in "main.txt:12: fault"; the handler after it serves errors that carry
        // no line.
        throw Exception(files[0] + ":" + std::to_string(e.Line()) + ": " + e.Fault());
    } catch (const Exception& e) {
        throw Exception(files[0] + ": " + e.Message());
    }
    if (!payload.empty()) {
        TMemoryStream with;
        // Skips the four signature bytes, which are written anew, because CopyWithPayload expects
        // to start at the root's class name.
        binary.SetPosition(4);
        with.WriteBuffer("TPF0", 4);
        // A payload that found no component to carry it is an error, thrown before OUT is written.
        if (!CopyWithPayload(binary, with, payload, 0))
            throw Exception(files[0] + " has no TFileSource component to carry " + payload);
        with.SaveToFile(files[1]);
    } else {
        binary.SaveToFile(files[1]);
    }
    return 0;
}

int Dump(const Args& args) {
    if (args.positional.size() != 1) throw UsageError{"dump takes RESOURCE"};
    TFileStream in(args.positional[0], fmOpenRead | fmShareDenyWrite);
    // The whole resource is converted first, so a damaged one prints no partial description.
    const std::string text = ResourceToText(in);
    std::fwrite(text.data(), 1, text.size(), stdout);
    return 0;
}

int Picture(const Args& args) {
    if (args.positional.size() != 1) throw UsageError{"picture takes PNG"};
    // Decoding is the test itself: a picture that fails throws, and the size is printed just for
    // one that decoded.
    const TPngPixels pixels = DecodePng(ReadText(args.positional[0]));
    std::printf("%d %d\n", pixels.width, pixels.height);
    return 0;
}

int FileData(const Args& args) {
    if (args.positional.empty() || (args.positional[0] != "write" && args.positional[0] != "read"))
        throw UsageError{"filedata takes write or read"};
    const std::string& verb = args.positional[0];
    const std::vector<std::string> files(args.positional.begin() + 1, args.positional.end());
    const bool compressed = args.options.count("compress") || args.options.count("compressed");
    const bool smallest = args.options.count("smallest") != 0;
    const bool solid = args.options.count("solid") != 0, x86 = args.options.count("x86") != 0;
    if (smallest && (verb != "write" || !compressed)) throw UsageError{"--smallest goes with filedata write --compress"};
    if (solid && (verb != "write" || compressed)) throw UsageError{"--solid goes with filedata write, without --compress"};
    if (x86 && !solid) throw UsageError{"--x86 goes with filedata write --solid"};
    if (files.size() != 2) throw UsageError{"filedata " + verb + " takes two files"};
    // The result is built in memory, so a failure leaves no half-written file behind.
    TMemoryStream result;
    if (verb == "write") {
        TFileStream in(files[0], fmOpenRead | fmShareDenyWrite);
        const int64_t length = in.Size();
        if (length > INT32_MAX) throw Exception(files[0] + " is too large to embed (2 GiB or more)");
        if (solid) {
            SolidOptions options;
            options.x86 = x86;
            WriteSolidValue(in, static_cast<int32_t>(length), result, options);
        } else {
            WriteFileDataValue(in, static_cast<int32_t>(length), compressed, result,
                               smallest ? BlockCoding::Smallest : BlockCoding::Fast);
        }
    } else {
        TMemoryStream value;
        value.LoadFromFile(files[0]);
        ReadFileDataValue(value, compressed, result);
    }
    result.SaveToFile(files[1]);
    return 0;
}
}  // namespace

int main(int argc, char** argv) {
    const std::vector<std::string> words(argv + 1, argv + argc);
    if (words.empty() || words[0] == "--help" || words[0] == "-h") {
        std::fputs(kUsage, words.empty() ? stderr : stdout);
        return words.empty() ? 2 : 0;
    }
    if (words[0] == "--version") {
        std::printf("wres %s\n", tools::kVersion);
        return 0;
    }
    const std::string& command = words[0];
    try {
        const std::vector<std::string> rest(words.begin() + 1, words.end());
        Args args;
        if (command == "compile") args = tools::Parse(rest, {"payload"}, {});
        else if (command == "dump" || command == "picture") args = tools::Parse(rest, {}, {});
        else if (command == "filedata") args = tools::Parse(rest, {}, {"compress", "compressed", "smallest", "solid", "x86"});
        else throw UsageError{"unknown command " + command};
        if (args.help) {
            std::fputs(kHelp.at(command).c_str(), stdout);
            return 0;
        }
        if (command == "compile") return Compile(args);
        if (command == "dump") return Dump(args);
        if (command == "picture") return Picture(args);
        return FileData(args);
    } catch (const UsageError& e) {
        std::fprintf(stderr, "wres: %s\n%s", e.text.c_str(), kUsage);
        return 2;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "wres: %s\n", e.what());
        return 1;
    }
}
