// sbk: makes, lists, tests and extracts backup archives (.sbk), the form the installer's payload takes.
#include <algorithm>
#include <cctype>
#include <chrono>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "CommandLine.h"
#include "archive/ArchiveReader.h"
#include "archive/ArchiveWriter.h"
#include "archive/CodePage.h"
#include "archive/RestoreEngine.h"
#include "app/Product.h"
#include "install/ProductCheck.h"
#include "install/WindowsPaths.h"
#include "payload/CompressStream.h"
#include "payload/SolidStream.h"
#include "payload/SolidWriter.h"
#include "sbk_platform.h"

namespace {

using tools::Args;
using tools::UsageError;

// Goes to standard output with exit code 0 when help is asked for, and to standard error with exit
// code 2 when the command is absent or a UsageError was thrown.
const char kUsage[] =
    "usage: sbk COMMAND ...\n"
    "  create ARCHIVE DIR [--prefix PATH] [--title TEXT] [--level 0-12 | --solid [--filter x86|none|auto]]\n"
    "         [--volume-size BYTES]\n"
    "  check DIR [--prefix PATH] [--longest N] [--product FILE [--extra NAME]]\n"
    "  list ARCHIVE\n"
    "  test ARCHIVE\n"
    "  extract ARCHIVE DIR [--mode all|no-overwrite|newer|existing|existing-newer] [--flat]\n"
    "sbk COMMAND --help tells more; sbk --version tells the version.\n";

// CheckedPrefix adds this after the particular reason, so that a refused prefix is answered with
// the fault and the form expected.
const char kPrefixRule[] =
    "a prefix is a drive letter, a colon and a backslash, then folder names (c:\\belmo sistemas\\vardoscan)";

// The keys have to match the commands main accepts: main looks the text up with at(), so a command
// added there without an entry here would answer --help with an out_of_range error.
const std::map<std::string, std::string> kHelp = {
    {"create",
     "usage: sbk create ARCHIVE DIR [--prefix PATH] [--title TEXT] [--level 0-12 | --solid [--filter x86|none|auto]]\n"
     "                  [--volume-size BYTES]\n"
     "Archives every file below DIR. An entry is named PREFIX\\path-below-DIR; its stamp is the file's\n"
     "modification time in local time. The prefix is a drive letter, a colon and a backslash, then folder\n"
     "names that Windows takes (no \"..\", no device names such as CON or COM1); the restore drops its first\n"
     "three characters. Default: c:\\ and DIR's own name. Names are stored in code page 1252.\n"
     "--level 0-9 is zlib's level (default 6); 10-12 are libdeflate's stronger levels, slower to write,\n"
     "12 the smallest (the same format: every reader takes either). The bytes written depend on the files\n"
     "and the level alone. --volume-size splits the archive into volumes ARCHIVE, then .002, .003, ...\n"
     "The archive is written under a temporary name and takes its place only when whole.\n"
     "--solid writes the archive with every block stored, carried as one xz stream (the solid FileData\n"
     "value, \"PMXZ10\": what an installer's payload is by default); list, test and extract read it as an\n"
     "archive, its files ordered by kind (extension, then name). --filter: the x86 branch filter in front\n"
     "of LZMA2; auto (the default) takes it when x86 code (Windows programs and libraries, x86 ELF files)\n"
     "makes a quarter of the content or more. One volume only.\n"
     "Empty folders, links to folders, FIFOs, sockets and devices are not stored; each is named.\n"},
    {"check",
     "usage: sbk check DIR [--prefix PATH] [--longest N] [--product FILE [--extra NAME]]\n"
     "Tells whether create would store every file below DIR so that an install restores it as itself,\n"
     "and writes nothing. Each fault is one line on standard output, \"path below DIR: why\": what create\n"
     "does not store (empty folders, links to folders, ...), names the archive or Windows refuses or\n"
     "changes (devices, forbidden characters, trailing dots or blanks), names equal without regard to\n"
     "case, and with --longest names longer than N characters with the prefix. Exit code 1 if any.\n"
     "--product FILE: the product's names as its installer carries them (the PRODUCT resource: lines\n"
     "key=value in code page 1252) are checked with DIR's files by the rules every install of it applies,\n"
     "below either Program Files: names, paths through the staging area, the install record's fields, the\n"
     "shortcuts and the places they go, the names the installer keeps for itself, the product's pages\n"
     "(url, help) as the list of installed programs opens them. Each line then begins with the\n"
     "description's key at fault and a tab (\"files\" for a file: \"files<TAB>path below DIR: why\").\n"
     "--extra NAME: a file the build adds at the top of DIR's files (it may be the product's exe).\n"},
    {"list", "usage: sbk list ARCHIVE\nPrints the title, the total size and file count of the entries, then one line\n"
             "per entry: stamp, content size, stored name (control characters shown as \\xNN).\n"},
    {"test", "usage: sbk test ARCHIVE\nReads and inflates every block of every volume and checks the structure\n"
             "and the file list against the entries; writes nothing.\n"},
    {"extract",
     "usage: sbk extract ARCHIVE DIR [--mode all|no-overwrite|newer|existing|existing-newer] [--flat]\n"
     "Restores the files below DIR, keeping their stored folders (without the drive) unless --flat.\n"
     "--mode chooses which files are written (default all). Entries whose names Windows would not take\n"
     "as files (\"..\", device names, data streams) or whose folder cannot be made are not restored; each\n"
     "is named and the exit code is 1. Later volumes are looked for beside ARCHIVE; on a terminal a\n"
     "missing one is asked for once.\n"},
};

// Takes the number only when strtoll consumed the whole text and the value lies in low..high, both
// ends included. "12x" stops at the x and is refused; "99999999999999999999" sets errno and is
// refused even when high is INT64_MAX, the value strtoll then returns.
int64_t ParseInteger(const std::string& option, const std::string& text, int64_t low, int64_t high) {
    char* end = nullptr;
    // strtoll sets errno on overflow but does not clear it on success, so an error left by an
    // earlier call would make a good number look bad.
    errno = 0;
    const long long v = std::strtoll(text.c_str(), &end, 10);
    // The empty text needs its own test: strtoll returns 0 for it with end on the terminator,
    // which would otherwise pass as a zero.
    if (text.empty() || *end || errno || v < low || v > high)
        throw UsageError{"--" + option + " " + text + ": expected a whole number from " + std::to_string(low) + " to " +
                         std::to_string(high)};
    return v;
}

// A name of the archive as this host writes names (the file system's own conversion).
std::string HostName(const std::string& archiveName) { return HostFileSystem().FromArchiveName(archiveName); }

// A host name in the archive's code page; false when the code page cannot hold it.
bool ArchiveName(const std::string& hostName, std::string& out) {
#ifdef _WIN32
    // Names are passed on byte for byte here, so on Windows this cannot fail and the callers'
    // "cannot hold it" errors come up only on other hosts.
    out = hostName;
    return true;
#else
    return sbk::Utf8ToCp1252(hostName, out);
#endif
}

// A name fit for a terminal: control characters shown as \xNN.
std::string Shown(const std::string& hostName) {
    std::string out;
    for (size_t i = 0; i < hostName.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(hostName[i]);
        // 0x100 lies above every byte value and so marks a character that is printed as it is.
        unsigned control = c < 0x20 || c == 0x7F ? c : 0x100;
#ifndef _WIN32
        // U+0080..U+009F, which the undefined bytes of code page 1252 become, are controls as well.
        const unsigned char next = i + 1 < hostName.size() ? static_cast<unsigned char>(hostName[i + 1]) : 0;
        // UTF-8 writes U+0080..U+009F as C2 followed by the code point's own value, so the second
        // byte is the number to show: C2 85 becomes \x85. The extra ++i steps over that byte,
        // which would otherwise be copied raw.
        if (c == 0xC2 && next >= 0x80 && next < 0xA0) control = next, ++i;
#endif
        if (control < 0x100) {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02X", control);
            out += hex;
        } else {
            out += hostName[i];
        }
    }
    return out;
}

// A path on this host, as the user would write it: on POSIX the archive's backslashes are slashes.
std::string ShownPath(std::string path) {
#ifndef _WIN32
    for (char& c : path)
        if (c == '\\') c = '/';
#endif
    return Shown(path);
}

// A bar on standard error while it is a terminal: a percentage (or a count when there is no total)
// and a name, redrawn when either changes.
class ProgressBar {
public:
    // Whether standard error is a terminal is asked once; when it is not, Show returns at once and
    // a log or pipe gets no bar.
    ProgressBar() : shown_(sbkcli::StderrIsTerminal()) {}
    ~ProgressBar() { Finish(); }
    void Show(int64_t done, int64_t total, const std::string& name) {
        if (!shown_) return;
        // Held at 100 because done may pass a total that was reckoned beforehand: 250 of 200 shows
        // 100, 50 of 200 shows 25. With no total the value is -1, which selects the MiB figure and
        // an empty bar, and keeps the division from a zero.
        const int percent = total > 0 ? static_cast<int>(done * 100 / total > 100 ? 100 : done * 100 / total) : -1;
        const int64_t mib = done >> 20;
        // A new percentage is drawn at once; a new name or count ten times a second at most.
        const auto now = std::chrono::steady_clock::now();
        // With an unchanged percentage two things hold a redraw back: less than 100 ms since the
        // last one, or nothing new to show. Without a total the percentage stays -1, so after the
        // first drawing this limit governs every one.
        if (percent == percent_ && (now - drawnAt_ < std::chrono::milliseconds(100) || (name == name_ && mib == mib_))) return;
        percent_ = percent, name_ = name, mib_ = mib, drawnAt_ = now;
        // The bar is 30 cells wide: 50 percent fills 15 of them, and 99 percent fills 29, so the
        // last cell waits for the full 100.
        const int width = 30, filled = percent < 0 ? 0 : percent * width / 100;
        // A long name keeps its end, where the file's own name is: three dots and the last 37
        // characters make exactly the 40 columns printed below.
        const std::string tail = name.size() > 40 ? "..." + name.substr(name.size() - 37) : name;
        char figure[32];
        if (percent >= 0)
            std::snprintf(figure, sizeof figure, "%3d%%", percent);
        else
            std::snprintf(figure, sizeof figure, "%lld MiB", static_cast<long long>(mib));
        // The carriage return draws over the previous bar, and padding the name to 40 columns
        // wipes what a longer name left behind.
        std::fprintf(stderr, "\r[%s%s] %s %-40s", std::string(filled, '#').c_str(), std::string(width - filled, '.').c_str(),
                     figure, tail.c_str());
        drawn_ = true;
    }
    // Ends the bar's line so that later output starts on a new one. Calling it again does nothing
    // until Show draws once more. The destructor calls it too, so when an exception leaves a
    // command the line is ended before main prints the error.
    void Finish() {
        if (drawn_) std::fputc('\n', stderr);
        drawn_ = false;
    }

private:
    bool shown_;
    bool drawn_ = false;
    // Neither -1 (no total) nor a percentage, so the first Show differs from it and is drawn
    // without waiting.
    int percent_ = -2;
    int64_t mib_ = -1;
    std::string name_;
    std::chrono::steady_clock::time_point drawnAt_;
};

// The prefix in the archive's code page, or a UsageError saying what a prefix must look like.
std::string CheckedPrefix(const std::string& given) {
    std::string prefix;
    if (!ArchiveName(given, prefix)) throw UsageError{"--prefix " + given + ": code page 1252 cannot hold it"};
    while (prefix.size() > 3 && prefix.back() == '\\') prefix.pop_back();
    // The loop above stops at three characters, so the root "c:\" keeps the backslash this test
    // asks for, while "c:\app\\" has already become "c:\app".
    const bool drive = prefix.size() >= 3 && std::isalpha(static_cast<unsigned char>(prefix[0])) && prefix[1] == ':' &&
                       prefix[2] == '\\';
    const std::string folders = drive ? prefix.substr(3) : std::string();
    // The folder part alone is judged, since the drive's colon and backslash are no part of a
    // folder name. An empty reason means the name is accepted.
    const std::string why = drive ? sbk::UnsafeNameReason(folders) : "it has no drive";
    if (!why.empty()) throw UsageError{"--prefix " + given + ": " + why + "; " + kPrefixRule};
    // Callers add a backslash and the file's path. Leaving "c:\" whole would give "c:\\name" with
    // two backslashes; "c:" gives "c:\name".
    if (folders.empty()) prefix.pop_back();  // "c:\" alone: entries are c:\name
    return prefix;
}

// Where the archive is written until it is whole: beside it, under a name no other run uses.
std::string TemporaryName(const std::string& archive) {
    // Both separators are looked for, so that the temporary file lands in the archive's own folder
    // and can be moved into place without crossing to another volume. For process 41, "out/a.sbk"
    // gives "out/.sbk-41-a.sbk".
    const size_t cut = archive.find_last_of("/\\");
    const std::string folder = cut == std::string::npos ? std::string() : archive.substr(0, cut + 1);
    const std::string name = cut == std::string::npos ? archive : archive.substr(cut + 1);
    return folder + ".sbk-" + std::to_string(sbkcli::ProcessId()) + "-" + name;
}

// The share of the content that x86 programs make, as the x86 filter's choice reads it.
double ProgramsShare(const std::vector<sbk::SourceFile>& files) {
    // Weighs files by size, not by number: one 30 MB program among 70 MB of texts gives 0.3. The
    // first 20 bytes decide whether a file is a program. A file that cannot be opened still counts
    // in the whole, and no content at all gives 0 instead of a division by zero.
    int64_t programs = 0, all = 0;
    for (const auto& f : files) {
        all += f.size;
        uint8_t head[20] = {0};
        if (FILE* in = std::fopen(f.path.c_str(), "rb")) {
            if (LooksLikeProgram(head, int64_t(std::fread(head, 1, sizeof head, in)))) programs += f.size;
            std::fclose(in);
        }
    }
    return all ? double(programs) / double(all) : 0;
}

// A file's kind, as the solid form orders files: its extension without regard to case, then its name.
std::pair<std::string, std::string> KindKey(const std::string& relative) {
    const size_t slash = relative.find_last_of('/');
    const std::string name = slash == std::string::npos ? relative : relative.substr(slash + 1);
    const size_t dot = name.rfind('.');
    // A dot in first place starts a hidden file's name, not an extension: ".profile" has none,
    // while "Setup.EXE" gives "exe". Files without an extension have the empty key and so sort
    // ahead of the others.
    std::string extension = dot == std::string::npos || dot == 0 ? std::string() : name.substr(dot + 1);
    for (char& c : extension) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return {extension, name};
}

// The archive a file holds: a solid value read through its decoder, else null (a plain archive).
std::unique_ptr<TStream> OpenSolid(const std::string& path) {
    if (!HostFileSystem().FileExists(path)) return nullptr;  // the archive's reader names what is missing
    auto file = std::make_unique<TFileStream>(path, fmOpenRead | fmShareDenyWrite);
    // Returning null closes this stream; the caller then has the archive reader open the plain
    // archive by its path.
    if (!IsSolidValueAt(*file)) return nullptr;
    // The decoder takes over the file stream, so the caller has one object to keep alive.
    return std::make_unique<TSolidReader>(std::move(file));
}

// Checks the options first, then lists and orders the files, writes the archive under temporary
// names and at last moves the volumes to their own names. A solid archive goes through a second
// step between: the stored archive is a temporary file itself and is compressed into another.
// Wrong options throw UsageError (exit code 2), troubles with files throw Exception (exit code 1).
int Create(const Args& args) {
    if (args.positional.size() != 2) throw UsageError{"create takes ARCHIVE and DIR"};
    const std::string& archive = args.positional[0];
    const std::string& dir = args.positional[1];
    sbk::WriterOptions options;
    if (args.options.count("level")) options.level = static_cast<int>(ParseInteger("level", args.options.at("level"), 0, sbk::kStrongestLevel));
    if (args.options.count("volume-size"))
        options.volumeSize = ParseInteger("volume-size", args.options.at("volume-size"), 1, INT64_MAX);
    if (args.options.count("title") && !ArchiveName(args.options.at("title"), options.title))
        throw UsageError{"--title: code page 1252 cannot hold it"};
    // The default goes through the same check as a given prefix, so a DIR whose own name the
    // archive cannot take needs --prefix.
    const std::string prefix =
        CheckedPrefix(args.options.count("prefix") ? args.options.at("prefix") : "c:\\" + sbkcli::FolderName(dir));
    if (!sbkcli::IsFolder(dir)) throw Exception(dir + " is not a folder");
    const bool solid = args.options.count("solid") != 0;
    const std::string filter = args.options.count("filter") ? args.options.at("filter") : "auto";
    if (!solid && args.options.count("filter")) throw UsageError{"--filter goes with --solid"};
    if (filter != "auto" && filter != "x86" && filter != "none") throw UsageError{"unknown --filter " + filter};
    // Refused instead of ignored, because the solid form fixes both: the level is overwritten
    // below and one stream is made from one volume.
    if (solid && (args.options.count("level") || args.options.count("volume-size")))
        throw UsageError{"--solid stores every block in one volume: no --level or --volume-size"};
    // Blocks are stored unpacked so that the xz stream sees the plain content; deflated blocks
    // would hide the repeats between files that it is there to find.
    if (solid) options.level = sbk::kStoreBlocks;

    sbkcli::Listing listing;
    // The folder is walked before any temporary file is made, so a temporary file written inside
    // DIR cannot get into the list.
    sbkcli::WalkFolder(dir, listing);
    // Sorting by relative path makes the entries' order independent of the order in which the file
    // system lists a folder. The stable sort for the solid form keeps this order among files of
    // equal kind and name, such as a/readme.txt and b/readme.txt.
    std::sort(listing.files.begin(), listing.files.end(),
              [](const sbkcli::FoundFile& a, const sbkcli::FoundFile& b) { return a.relative < b.relative; });
    // One stream over every file finds more repeats between files of one kind side by side (the
    // programs together, the texts together) than between neighbours in the folders' order.
    if (solid)
        std::stable_sort(listing.files.begin(), listing.files.end(), [](const sbkcli::FoundFile& a, const sbkcli::FoundFile& b) {
            return KindKey(a.relative) < KindKey(b.relative);
        });
    for (const auto& skipped : listing.notStored) std::fprintf(stderr, "sbk: not stored: %s\n", Shown(skipped).c_str());
    FileSystem& fs = HostFileSystem();
    std::vector<sbk::SourceFile> files;
    for (const auto& found : listing.files) {
        // An archive from an earlier run may lie inside DIR; storing it would put the old archive
        // in the new one.
        if (sbkcli::SameFile(found.path, archive)) {
            std::fprintf(stderr, "sbk: not stored: %s: the archive itself\n", Shown(found.path).c_str());
            continue;
        }
#ifndef _WIN32
        // On POSIX a backslash is part of a name, but in the archive it separates folders.
        if (found.relative.find('\\') != std::string::npos)
            throw Exception(found.path + ": a name with a backslash cannot be stored");
#endif
        std::string stored;
        if (!ArchiveName(found.relative, stored)) throw Exception(Shown(found.path) + ": code page 1252 cannot hold its name");
        // Done after the conversion, on the stored form alone: found.path keeps the host's
        // separators and is still what the file is opened by.
        for (char& c : stored)
            if (c == '/') c = '\\';
        sbk::SourceFile f;
        f.storedName = prefix + "\\" + stored;
        f.path = found.path;
        f.size = found.size;
        // A file without a readable time ends the run, since its entry would carry a stamp that is
        // not the file's, and the restore modes that compare times rely on it.
        if (!fs.FileStamp(found.path, f.stamp)) throw Exception("Cannot read the time of " + found.path);
        files.push_back(f);
    }

    ProgressBar bar;
    options.progress = [&](int64_t done, int64_t total) { bar.Show(done, total, archive); };
    // Until every volume is whole, the archive's own names keep what they held.
    std::vector<std::string> written =
        sbk::WriteArchive(TemporaryName(solid ? archive + ".stored" : archive), files, options, fs);
    bar.Finish();
    if (solid) {
        SolidOptions coding;
        // "auto" turns the filter on from a quarter upwards: programs of 25 MB in 100 MB of
        // content take it, 24 MB do not. The files are opened for this only when the choice is
        // left to auto.
        coding.x86 = filter == "x86" || (filter == "auto" && ProgramsShare(files) >= 0.25);
        // One name is enough: --volume-size was refused with --solid, so there is a single volume.
        // From here on written holds the compressed file's name, and the moves below treat both
        // forms alike.
        const std::string stored = written.front();
        written = {TemporaryName(archive)};
        try {
            TFileStream in(stored, fmOpenRead | fmShareDenyWrite);
            // The length is handed on as an int32_t; a larger size would be cut by the cast below.
            if (in.Size() > INT32_MAX) throw Exception(archive + ": an archive of 2 GiB or more cannot be carried solid");
            TFileStream out(written.front(), fmCreate);
            WriteSolidValue(in, int32_t(in.Size()), out, coding);
        } catch (...) {
            // Both streams are local to the try block and so are closed by now, which matters on
            // Windows, where an open file generally cannot be deleted.
            std::remove(stored.c_str());
            std::remove(written.front().c_str());
            throw;
        }
        std::remove(stored.c_str());
    }
    std::vector<std::string> finals{archive};
    // A later volume's temporary name ends in its three-digit number. Those digits are carried
    // over to the archive's own name, so the second volume of a.sbk takes the number 002, each
    // name being made from the one before it.
    for (size_t i = 1; i < written.size(); ++i)
        finals.push_back(sbk::NextVolumeName(finals.back(), sbk::kNextDiskPrefix + written[i].substr(written[i].size() - 3)));
    // Goes from the last volume to the first, so the archive's main name changes only after all
    // its later volumes are in place. Testing i before lowering it lets the unsigned index reach 0
    // without wrapping round.
    for (size_t i = written.size(); i-- > 0;) {
        std::string why;
        if (!sbkcli::MoveIntoPlace(written[i], finals[i], why)) {
            // Volumes 0 to i still have their temporary names and are removed; those above i have
            // already been moved to their final ones.
            for (size_t k = 0; k <= i; ++k) std::remove(written[k].c_str());
            throw Exception("Cannot put " + finals[i] + " in place: " + why);
        }
    }
    return 0;
}

// Whether a UTF-8 name holds a combining accent (U+0300..U+036F): a letter and its accent apart, as a
// decomposed (NFD) name has them.
bool Decomposed(const std::string& name) {
    // Written as i + 1 < size so that an empty name does not wrap the unsigned size.
    for (size_t i = 0; i + 1 < name.size(); ++i) {
        const unsigned char a = static_cast<unsigned char>(name[i]), b = static_cast<unsigned char>(name[i + 1]);
        // In UTF-8 the range is CC 80..CC BF and CD 80..CD AF, hence the bound B0 after CD. An "e"
        // followed by CC 81 is found; the single letter é, C3 A9, is not.
        if ((a == 0xCC && b >= 0x80) || (a == 0xCD && b < 0xB0)) return true;
    }
    return false;
}

// The bytes of a file, for a small one (a product's names).
std::string ReadWholeFile(const std::string& path) {
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) throw Exception(path + ": " + std::strerror(errno));
    std::string text;
    char buffer[4096];
    for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, f)) > 0;) {
        text.append(buffer, n);
        // Reading stops once more than 1 MiB is held, and what was read so far is returned, so a
        // wrong path to a huge file does not fill the memory.
        if (text.size() > (1 << 20)) break;  // far beyond any product's names
    }
    std::fclose(f);
    return text;
}

// A name in code page 1252 as Windows compares names: letters in one case, accented ones too.
std::string Folded(std::string name) {
    for (char& c : name) {
        const unsigned char u = static_cast<unsigned char>(c);
        // In code page 1252 a small accented letter lies 0x20 above its capital: é, E9, becomes É,
        // C9. F7 is the division sign and D7 the multiplication sign, no pair of letters, so F7
        // stays. FF is left to the last case because DF is ß, not the capital of ÿ.
        if ((u >= 'a' && u <= 'z') || (u >= 0xE0 && u <= 0xFE && u != 0xF7)) c = static_cast<char>(u - 0x20);
        else if (u == 0x9A || u == 0x9C || u == 0x9E) c = static_cast<char>(u - 0x10);  // š œ ž
        else if (u == 0xFF) c = static_cast<char>(0x9F);                                 // ÿ
    }
    return name;
}

// Collects the faults of the names first, going on after each so that one run shows them all, and
// then either prints them or, with --product, prints them under the key "files" and adds what
// CheckProduct finds. The exit code is 1 when either step found something.
int Check(const Args& args) {
    if (args.positional.size() != 1) throw UsageError{"check takes DIR"};
    std::string dir = args.positional[0];
    while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
    // 0 stands for no limit; the option itself starts at 1, so a user cannot give it.
    const int64_t longest = args.options.count("longest") ? ParseInteger("longest", args.options.at("longest"), 1, 32767) : 0;
    std::optional<ProductConstants> product;
    if (args.options.count("product")) product = ProductFromText(ReadWholeFile(args.options.at("product")));
    if (product && longest) throw UsageError{"--longest goes without --product, which knows the longest path itself"};
    // With the product, its own names make the install's folders (and are checked as such).
    const std::string prefix = product ? std::string() : CheckedPrefix(args.options.count("prefix") ? args.options.at("prefix")
                                                                               : "c:\\" + sbkcli::FolderName(dir));
    if (!sbkcli::IsFolder(dir)) throw Exception(dir + " is not a folder");
    sbkcli::Listing listing;
    sbkcli::WalkFolder(dir, listing);
    std::sort(listing.files.begin(), listing.files.end(),
              [](const sbkcli::FoundFile& a, const sbkcli::FoundFile& b) { return a.relative < b.relative; });
    std::vector<std::string> faults;
    // Cuts DIR and one separator off the front, which is why trailing slashes were taken off dir
    // above: with "build", the path "build/empty" is shown as "empty".
    for (const auto& skipped : listing.notStored) faults.push_back(Shown(skipped.substr(dir.size() + 1)) + ": not stored");
    std::map<std::string, std::string> files, folders;  // folded name: the first name found
    std::map<std::string, std::string> shownOf, refused;  // stored name: as shown (refused: with a fault named)
    for (const auto& found : listing.files) {
        const std::string shown = Shown(found.relative);
        std::string stored;
        if (found.relative.find('\\') != std::string::npos) {
            faults.push_back(shown + ": a backslash separates folders in the archive");
            continue;
        }
        if (!ArchiveName(found.relative, stored)) {
            faults.push_back(shown + (Decomposed(found.relative)
                                          ? ": its name holds an accent apart from its letter (decomposed, NFD, as macOS "
                                            "writes names), which code page 1252 cannot hold: rename it with the "
                                            "accented letter itself (NFC)"
                                          : ": code page 1252 cannot hold its name"));
            continue;
        }
        for (char& c : stored)
            if (c == '/') c = '\\';
        // The first reason wins: the length is looked at only for a name that is otherwise fine.
        // Prefix, one backslash and name are counted together, one byte a character in code page
        // 1252: "c:\app" and "bin\a.dll" make 6 + 1 + 9 = 16.
        std::string why = WindowsPathFault(stored);
        if (why.empty() && longest && static_cast<int64_t>(prefix.size() + 1 + stored.size()) > longest)
            why = std::to_string(prefix.size() + 1 + stored.size()) + " characters with " + HostName(prefix) +
                  "\\, over the " + std::to_string(longest) + " an install can write";
        if (!why.empty()) {
            faults.push_back(shown + ": " + why);
            refused.emplace(stored, shown);
            continue;
        }
        // Two names Windows takes for one: the second would overwrite the first, or need it as a folder.
        const std::string folded = Folded(stored);
        // Points to the earlier name as it was found, whether a file's or a folder's, so the
        // message can show the other spelling: after "Data/x.txt", a file "data" is refused with
        // "Data".
        const std::string* first = nullptr;
        if (const auto f = files.find(folded); f != files.end()) first = &f->second;
        if (const auto d = folders.find(folded); d != folders.end()) first = &d->second;
        if (first) {
            faults.push_back(shown + ": the same name as " + Shown(*first) + " without regard to case");
            refused.emplace(stored, shown);
            continue;
        }
        files.emplace(folded, found.relative);
        shownOf.emplace(stored, shown);
        // Enters each folder above the file: "A\B\C.TXT" gives "A" and then "A\B". Folders that
        // differ only in case are no fault, since Windows makes one of them; emplace keeps the
        // first spelling. The lookup in files catches the opposite order, a file found before a
        // folder of the same name.
        for (size_t cut = folded.find('\\'); cut != std::string::npos; cut = folded.find('\\', cut + 1)) {
            const auto file = files.find(folded.substr(0, cut));
            if (file != files.end()) faults.push_back(shown + ": its folder has the name of the file " + Shown(file->second));
            folders.emplace(folded.substr(0, cut), found.relative.substr(0, cut));
        }
    }
    if (!product) {
        for (const auto& fault : faults) std::printf("%s\n", fault.c_str());
        return faults.empty() ? 0 : 1;
    }
    for (const auto& fault : faults) std::printf("files\t%s\n", fault.c_str());
    // The values go by position, so their order must follow ProductToCheck's own.
    ProductToCheck checked{product->display_name, product->exe_name, product->maker_name, product->folder_name,
                           product->window_title, product->version, product->id, {}, product->shortcuts,
                           product->url, product->help};
    checked.scope = product->scope;
    // A file named at fault above is still one of the product's (the exe may be it): its own faults
    // are named once.
    for (const auto& [stored, shown] : refused) shownOf.emplace(stored, shown);
    for (const auto& [stored, shown] : shownOf) checked.files.push_back(stored);
    if (args.options.count("extra")) {
        std::string extra;
        if (!ArchiveName(args.options.at("extra"), extra)) throw UsageError{"--extra: code page 1252 cannot hold it"};
        checked.files.push_back(extra);
        // The added file needs a shown form as well, because the at() below throws for a name that
        // shownOf lacks. When DIR already has a file of that name, emplace leaves its entry alone.
        shownOf.emplace(extra, Shown(args.options.at("extra")));
    }
    const std::vector<ProductFault> found = CheckProduct(checked);
    for (const ProductFault& fault : found) {
        const std::string why = Shown(sbk::Cp1252ToUtf8(fault.why));
        // Its line was printed from faults already. Skipping it does not change the exit code, as
        // faults is not empty in that case.
        if (fault.key == "files" && refused.count(fault.file)) continue;
        if (fault.key == "files") std::printf("files\t%s: %s\n", shownOf.at(fault.file).c_str(), why.c_str());
        else std::printf("%s\t%s\n", fault.key.c_str(), why.c_str());
    }
    return faults.empty() && found.empty() ? 0 : 1;
}

// The lines are gathered before anything is printed, because the total and the count stand above
// them and are known only at the end. Both come from the entries read, not from the header, so
// damage met halfway prints an error and no partial list.
int List(const Args& args) {
    if (args.positional.size() != 1) throw UsageError{"list takes ARCHIVE"};
    std::unique_ptr<TStream> solid = OpenSolid(args.positional[0]);
    // The reader takes over the solid stream; for a plain archive it opens the file, and later
    // volumes, through the host's file system.
    const auto opened = solid ? std::make_unique<sbk::ArchiveReader>(std::move(solid), args.positional[0])
                              : std::make_unique<sbk::ArchiveReader>(args.positional[0], HostFileSystem());
    sbk::ArchiveReader& reader = *opened;
    std::vector<std::string> lines;
    int64_t total = 0;
    sbk::ArchiveReader::Entry e;
    while (reader.Next(e)) {
        // Without a sink the content is passed over and just its size comes back.
        const int64_t size = reader.ReadContent(nullptr, false);
        if (e.name == sbk::kFileListName) continue;  // the archive's own index, not a file of it
        total += size;
        char head[48];
        std::snprintf(head, sizeof head, "%s %12lld ", sbk::StampText(e.stamp).c_str(), static_cast<long long>(size));
        lines.push_back(head + Shown(HostName(e.name)));
    }
    std::printf("title: %s\ntotal size: %lld\nfiles: %zu\n", Shown(HostName(reader.Title())).c_str(),
                static_cast<long long>(total), lines.size());
    for (const auto& line : lines) std::printf("%s\n", line.c_str());
    return 0;
}

// Inflates everything and then compares three things with the entries actually read: the file
// list's text, the number of files and the total size. The list is rebuilt line by line in the
// entries' order, so an entry out of order fails as surely as one lacking.
int Test(const Args& args) {
    if (args.positional.size() != 1) throw UsageError{"test takes ARCHIVE"};
    std::unique_ptr<TStream> solid = OpenSolid(args.positional[0]);
    const auto opened = solid ? std::make_unique<sbk::ArchiveReader>(std::move(solid), args.positional[0])
                              : std::make_unique<sbk::ArchiveReader>(args.positional[0], HostFileSystem());
    sbk::ArchiveReader& reader = *opened;
    ProgressBar bar;
    std::string list;
    bool haveList = false;
    std::vector<std::string> lines;
    int64_t total = 0;
    int32_t files = 0;
    sbk::ArchiveReader::Entry e;
    while (reader.Next(e)) {
        const bool isList = e.name == sbk::kFileListName;
        const int64_t size = reader.ReadContent(
            [&](const uint8_t* p, size_t n) {
                // Only the list's bytes are kept; other content is dropped once inflated, so
                // memory does not grow with the archive.
                if (isList) list.append(reinterpret_cast<const char*>(p), n);
            },
            true);
        // Added before the list is set apart, because the header's total counts the list too; the
        // count of files below leaves it out.
        total += size;
        bar.Show(reader.VolumePosition(), reader.VolumeSize(), "volume " + std::to_string(reader.Volumes()));
        if (isList) {
            haveList = true;
            continue;
        }
        ++files;
        lines.push_back(sbk::FileListLineText({e.name, e.stamp, size}));
    }
    bar.Finish();
    std::string expected;
    for (const auto& l : lines) expected += l;
    if (!haveList) throw Exception("the archive has no " + std::string(sbk::kFileListName) + " entry");
    if (list != expected) throw Exception("the file list does not match the entries that follow it");
    if (files != reader.FileCount())
        throw Exception("the header counts " + std::to_string(reader.FileCount()) + " files, the archive holds " +
                        std::to_string(files));
    // The header's total stops at INT32_MAX. Content of 3,000,000,000 bytes is therefore right
    // with a header of 2,147,483,647, while any other difference is a fault.
    if (total != reader.TotalSize() && !(total > INT32_MAX && reader.TotalSize() == INT32_MAX))
        throw Exception("the header's total size is " + std::to_string(reader.TotalSize()) + ", the content is " +
                        std::to_string(total) + " bytes");
    std::printf("ok: %d files, %lld bytes, %d volume(s)\n", files, static_cast<long long>(total), reader.Volumes());
    return 0;
}

// The content bytes a restore of the whole archive writes, from the entries' own sizes: the header's
// total counts the file list too, and is held at its cap for archives over 2 GiB. Only the last block
// of each entry is inflated to know them.
// 0 when the archive cannot be read through (a volume to be asked for, damage the restore will name).
int64_t ContentTotal(const std::string& archive) {
    try {
        sbk::ArchiveReader reader(archive, HostFileSystem());
        int64_t total = 0;
        sbk::ArchiveReader::Entry e;
        while (reader.Next(e)) {
            const int64_t size = reader.ReadContent(nullptr, false);
            if (e.name != sbk::kFileListName) total += size;
        }
        return total;
    } catch (const std::exception&) {
        // A total of 0 makes the bar show MiB restored instead of a percentage, so a failure here
        // does not stop the restore.
        return 0;
    }
}

// Sets up a TBackupFile with the mode and three callbacks (progress, next volume, error), runs the
// restore and then turns what the callbacks and the object recorded into one message. Refused
// entries do not end the run by themselves: each is named, and the exit code tells of them.
int Extract(const Args& args) {
    if (args.positional.size() != 2) throw UsageError{"extract takes ARCHIVE and DIR"};
    const std::string& archive = args.positional[0];
    const std::string& dir = args.positional[1];
    // An empty folder would leave the stored paths as they are: files anywhere on this machine.
    if (dir.empty()) throw UsageError{"extract needs a DIR that is not empty"};
    static const std::map<std::string, TRestoreMode> modes = {{"all", rmAll},
                                                              {"no-overwrite", rmNoOverwrite},
                                                              {"newer", rmNewer},
                                                              {"existing", rmExisting},
                                                              {"existing-newer", rmExistingNewer}};
    TRestoreMode mode = rmAll;
    if (args.options.count("mode")) {
        auto it = modes.find(args.options.at("mode"));
        if (it == modes.end()) throw UsageError{"unknown --mode " + args.options.at("mode")};
        mode = it->second;
    }
    if (!HostFileSystem().FileExists(archive)) throw Exception(archive + ": no such archive");

    TBackupFile backup(nullptr);
    backup.SetRestoreMode(mode);
    backup.SetRestoreFullPath(!args.options.count("flat"));

    ProgressBar bar;
    // Reading the archive through once more is worth its time only when a bar will be drawn.
    const int64_t total = sbkcli::StderrIsTerminal() ? ContentTotal(archive) : 0;
    backup.OnProgress.call = [&](TObject*, const std::string& file, TPercentage, bool&) {
        if (!file.empty()) bar.Show(backup.BytesRestored(), total, ShownPath(file));
    };

    std::string missingVolume;
    backup.OnNeedDisk.call = [&](TObject*, uint16_t disk, bool& go) {
        const std::string& name = backup.NextVolume();
        // Returning with go untouched lets the restore carry on; setting it to false is what stops
        // it.
        if (HostFileSystem().FileExists(name)) return;  // present: no need to ask
        if (sbkcli::StdinIsTerminal()) {
            bar.Finish();
            std::fprintf(stderr, "sbk: volume %u (%s) is missing: put it there and press Enter, or type q to stop: ",
                         unsigned(disk), name.c_str());
            std::string answer;
            // End of input counts as a refusal, like q. After Enter the file is looked for again,
            // so pressing it without supplying the volume stops the restore.
            if (std::getline(std::cin, answer) && answer != "q" && answer != "Q" && HostFileSystem().FileExists(name))
                return;
        }
        // Asked once at most: a volume that is not there after the answer will not come by asking again.
        missingVolume = name;
        go = false;
    };
    sbk::BackupError reported = sbk::BackupError::None;
    // Keeps just the code, the last one if several come; the text is made afterwards from the code
    // and ErrorDetail.
    backup.OnError.call = [&](TObject*, int32_t code, const std::string&) { reported = sbk::BackupError(code); };

    bool restored = false;
    // Declared outside the try block and lent by get(), so the stream stays alive for the whole
    // restore and is freed here.
    const std::unique_ptr<TStream> solid = OpenSolid(archive);
    try {
        restored = solid ? backup.RestoreFromStream(solid.get(), dir) : backup.Restore(archive, dir);
    } catch (...) {
        bar.Finish();
        // An exception skips the lines after the try block, so the refused entries are named here
        // too before it goes on to main.
        for (const auto& r : backup.Refused()) std::fprintf(stderr, "sbk: not restored: %s\n", ShownPath(r).c_str());
        throw;
    }
    bar.Finish();
    for (const auto& r : backup.Refused()) std::fprintf(stderr, "sbk: not restored: %s\n", ShownPath(r).c_str());
    if (restored) return 0;
    // The reasons are tried from the most particular to the most general, and the first that fits
    // is thrown. The volume comes first because stopping for it may also leave an error code or
    // detail behind.
    if (!missingVolume.empty()) throw Exception("volume " + missingVolume + " not found; the restore stopped");
    // A detail equal to the first refused entry is taken to mean that the refusals are the whole
    // trouble; a different detail belongs to another error, which the lines below report.
    const bool onlyRefusals = !backup.Refused().empty() && backup.ErrorDetail() == backup.Refused().front();
    if (onlyRefusals) throw Exception(std::to_string(backup.Refused().size()) + " of the archive's entries were not restored");
    if (reported != sbk::BackupError::None) throw Exception(sbk::BackupErrorText(reported) + ": " + ShownPath(backup.ErrorDetail()));
    // A solid archive's decoder names what it found and where: a damaged stream is said as such.
    if (!backup.ErrorDetail().empty()) throw Exception("the restore stopped: " + ShownPath(backup.ErrorDetail()));
    throw Exception("the restore stopped before the end of the archive");
}

}  // namespace

// Picks the command, parses its words with the options that command knows, and turns every outcome
// into an exit code: 0 for success, 1 for a failure or for faults found by check, 2 for a command
// line that cannot be taken.
int main(int argc, char** argv) {
    if (argc < 2) {
        std::fputs(kUsage, stderr);
        return 2;
    }
    const std::string command = argv[1];
    if (command == "--help" || command == "-h" || command == "help") {
        std::fputs(kUsage, stdout);
        return 0;
    }
    if (command == "--version") {
        std::printf("sbk %s\n", tools::kVersion);
        return 0;
    }
    try {
        const std::vector<std::string> words(argv + 2, argv + argc);
        Args args;
        if (command == "create") {
            // The first list names options that take a value, the second plain flags. An option of
            // another command is thus a UsageError here instead of being silently ignored.
            args = tools::Parse(words, {"prefix", "title", "level", "volume-size", "filter"}, {"solid"});
        } else if (command == "extract") {
            args = tools::Parse(words, {"mode"}, {"flat"});
        } else if (command == "check") {
            args = tools::Parse(words, {"prefix", "longest", "product", "extra"}, {});
        } else if (command == "list" || command == "test") {
            args = tools::Parse(words, {}, {});
        } else {
            throw UsageError{"unknown command " + command};
        }
        // Comes before the command runs, since the commands check their positional arguments
        // first: "sbk create --help" has none and would be refused.
        if (args.help) {
            std::fputs(kHelp.at(command).c_str(), stdout);
            return 0;
        }
        if (command == "create") return Create(args);
        if (command == "check") return Check(args);
        if (command == "list") return List(args);
        if (command == "test") return Test(args);
        // Extract is the one command left: any unknown word was refused above.
        return Extract(args);
    } catch (const UsageError& e) {
        std::fprintf(stderr, "sbk: %s\n%s", e.text.c_str(), kUsage);
        return 2;
    } catch (const sbk::EBackupError& e) {
        std::fprintf(stderr, "sbk: %s: %s: %s\n", command.c_str(), e.Message().c_str(), e.Detail().c_str());
        return 1;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "sbk: %s: %s\n", command.c_str(), e.what());
        return 1;
    }
}
