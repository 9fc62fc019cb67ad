// The text form of window resources: binary stream to text and back, byte for byte (portable).
//
//   object _Finstall: T_Finstall        texts are quoted, 'it''s', with #nnn for bytes outside
//     Caption = 'Instala'#231#227'o'    32..126; binary values are {hex}; lists ( ... ); sets [a, b]
//     object W_MAIN: TGPanel
//     end
//   end
#include "ResourceText.h"

#include <cctype>
#include <cstring>

#include "DescriptionCheck.h"
#include "ResourceStream.h"

namespace {
// Converts in both directions without a full model of the resource in between. ResourceToText
// checks the signature and lets PutObject walk the binary stream recursively, appending to one
// string, with PutStreamValue handling nested values and PutValue the simple ones. TextToResource
// goes the other way: a Parser moves one position through the text and writes each setting to the
// binary stream as soon as its value is parsed. The two halves have to agree on quoting, reserved
// words and byte order, so a change to one usually needs its mirror in the other. Malformed binary
// raises EReadResourceError, malformed text EDescriptionError with a line number.
const char kHex[] = "0123456789ABCDEF";

// Names go into the text bare, so only identifiers (dotted for nested settings) can be written.
const std::string& CheckName(const std::string& name, bool dotted) {
    // True wherever a new identifier has to begin: at the start and after each accepted dot.
    // Digits and dots are refused there, so "Font.Name" passes while "Font..Name" and "9a" throw.
    bool start = true;
    for (char c : name) {
        const bool letter = std::isalpha(static_cast<unsigned char>(c)) || c == '_';
        if (dotted && c == '.' && !start) {
            start = true;
            continue;
        }
        if (!(letter || (!start && std::isdigit(static_cast<unsigned char>(c)))))
            throw EReadResourceError("The name '" + name + "' cannot be written as text");
        start = false;
    }
    // A start still pending means an empty name or a trailing dot. The parser uses object and end
    // to find where settings stop, so a setting with such a name would be taken for structure.
    if (start || name == "object" || name == "end" || name == "inherited")
        throw EReadResourceError("The name '" + name + "' cannot be written as text");
    return name;
}

// Switches between quoted runs and #nnn codes, with open telling whether a quote is pending. The
// bytes of it's followed by byte 231 become 'it''s'#231. A digit after a code is printable and so
// lands inside quotes: byte 10 and then 5 gives #10'5', which cannot be read as #105.
std::string Quote(const std::string& bytes) {
    if (bytes.empty()) return "''";
    std::string out;
    bool open = false;
    for (unsigned char c : bytes) {
        if (c >= 32 && c <= 126) {
            if (!open) out += '\'';
            open = true;
            if (c == '\'') out += '\'';
            out += static_cast<char>(c);
        } else {
            if (open) out += '\'';
            open = false;
            out += '#' + std::to_string(c);
        }
    }
    if (open) out += '\'';
    return out;
}

// Long texts are cut into pieces joined with "+" so the description stays readable.
std::string QuoteLong(const std::string& bytes, const std::string& indent) {
    const size_t piece = 64;
    if (bytes.size() <= piece) return Quote(bytes);
    std::string out;
    // Cuts the raw bytes and quotes each piece separately, so a doubled quote or a #nnn code is
    // not split. 150 bytes give pieces of 64, 64 and 22.
    for (size_t i = 0; i < bytes.size(); i += piece) {
        if (i) out += " +\n" + indent;
        out += Quote(bytes.substr(i, piece));
    }
    return out;
}

std::string RealText(const Value& v) {
    // Real numbers are kept as their raw bytes, so that they come back exactly.
    std::string hex;
    // High nibble first, in stored byte order: a byte of value 74 (0x4A) becomes "4A".
    // Parser::Real reads the pairs back in the same order.
    for (unsigned char c : v.text) hex += {kHex[c >> 4], kHex[c & 15]};
    const char* tag = v.type == ValueType::vaSingle ? "Single" : v.type == ValueType::vaCurrency ? "Currency"
                      : v.type == ValueType::vaDate ? "Date" : "Extended";
    return std::string(tag) + "(" + hex + ")";
}

// Handles values that ReadValue has already read whole; sets, lists and collections are written by
// PutStreamValue before they would get here.
void PutValue(std::string& out, const Value& v, const std::string& indent) {
    switch (v.type) {
        case ValueType::vaInt8:
        case ValueType::vaInt16:
        case ValueType::vaInt32:
        case ValueType::vaInt64: out += std::to_string(v.integer); break;
        case ValueType::vaExtended:
        case ValueType::vaSingle:
        case ValueType::vaCurrency:
        case ValueType::vaDate: out += RealText(v); break;
        case ValueType::vaString:
        case ValueType::vaLString: out += QuoteLong(v.text, indent + "  "); break;
        case ValueType::vaUTF8String: out += "UTF8(" + QuoteLong(v.text, indent + "  ") + ")"; break;
        case ValueType::vaWString: {
            out += "Wide(";
            // Each unit is two bytes, low byte first, written as one decimal number: bytes AC 20
            // give 8364. The Wide branch of ParseValue splits it again in the same order.
            for (size_t i = 0; i + 1 < v.text.size(); i += 2) {
                if (i) out += ' ';
                out += std::to_string(uint8_t(v.text[i]) | uint8_t(v.text[i + 1]) << 8);
            }
            out += ")";
            break;
        }
        case ValueType::vaIdent: {
            // Words that the text form reads as values of their own cannot stand as identifiers.
            static const char* const kReserved[] = {"True", "False", "nil", "Extended", "Single", "Currency", "Date", "UTF8", "Wide"};
            for (const char* word : kReserved)
                if (v.text == word) throw EReadResourceError("The identifier '" + v.text + "' cannot be written as text");
            out += CheckName(v.text, false);
            break;
        }
        case ValueType::vaFalse: out += "False"; break;
        case ValueType::vaTrue: out += "True"; break;
        case ValueType::vaNil: out += "nil"; break;
        case ValueType::vaNull: break;
        case ValueType::vaBinary:
            out += "{";
            for (size_t i = 0; i < v.text.size(); ++i) {
                // Starts a new line before every 32nd byte, the first included. Empty data stays
                // {}, and Parser::Binary skips the white space.
                if (i % 32 == 0) out += "\n" + indent + "  ";
                out += {kHex[uint8_t(v.text[i]) >> 4], kHex[uint8_t(v.text[i]) & 15]};
            }
            out += "}";
            break;
        case ValueType::vaSet:
        case ValueType::vaList:
        case ValueType::vaCollection: break;  // written as they are read, by PutStreamValue
    }
}

// Looks at the next byte without consuming it, which needs a stream that can seek backwards.
uint8_t Peek(TStream& s) {
    uint8_t b;
    s.ReadBuffer(&b, 1);
    s.Seek(-1, SeekOrigin::Current);
    return b;
}

uint8_t ReadByte(TStream& s) {
    uint8_t b;
    s.ReadBuffer(&b, 1);
    return b;
}

// Writes the value at the stream's position as it reads it. A set, a list or a collection is never
// held whole, only the item in hand: the text of a resource needs no more memory than the text itself.
void PutStreamValue(std::string& out, TStream& s, const std::string& indent, int depth) {
    // Depths 0 to 64 pass. The limit bounds the recursion that a malformed stream could otherwise
    // drive arbitrarily deep.
    if (depth > kMaxNesting) throw EReadResourceError("Values nested too deeply");
    switch (static_cast<ValueType>(Peek(s))) {
        case ValueType::vaSet: {
            ReadByte(s);
            out += "[";
            const char* separator = "";
            // The members are short strings one after another, and an empty one ends the set.
            for (std::string member = ReadShortString(s); !member.empty(); member = ReadShortString(s)) {
                out += separator + CheckName(member, false);
                separator = ", ";
            }
            out += "]";
            return;
        }
        case ValueType::vaList:
            ReadByte(s);
            out += "(";
            // A zero byte in place of an item's type byte closes the list; the ReadByte after the
            // loop consumes it.
            while (Peek(s) != 0) {
                out += "\n" + indent + "  ";
                PutStreamValue(out, s, indent + "  ", depth + 1);
            }
            ReadByte(s);
            out += ")";
            return;
        case ValueType::vaCollection:
            ReadByte(s);
            out += "<";
            // This byte is either the closing zero or the first byte of an item. It is already
            // consumed, so it has to be handed to ReadCollectionItemStart.
            for (uint8_t b = ReadByte(s); b != 0; b = ReadByte(s)) {
                const int64_t order = ReadCollectionItemStart(s, b, depth);
                out += "\n" + indent + "  item";
                // Negative means that the item has no order value. The brackets are then left out,
                // and the parser stores -1 again for such an item.
                if (order >= 0) out += " [" + std::to_string(order) + "]";
                // Item settings end at an empty name, which this loop consumes, so the next byte
                // read belongs to the following item or closes the collection.
                for (std::string name = ReadShortString(s); !name.empty(); name = ReadShortString(s)) {
                    out += "\n" + indent + "    " + CheckName(name, false) + " = ";
                    PutStreamValue(out, s, indent + "    ", depth + 1);
                }
                out += "\n" + indent + "  end";
            }
            out += ">";
            return;
        default:
            PutValue(out, ReadValue(s, depth), indent);
    }
}

// An entry is class, name, settings, a zero byte, nested entries and another zero byte. The stream
// holds the class first, while the text puts the name first.
void PutObject(std::string& out, TStream& s, const std::string& indent, int depth) {
    if (depth > kMaxNesting) throw EReadResourceError("Components nested too deeply");
    const std::string cls = ReadShortString(s);
    const std::string name = ReadShortString(s);
    out += indent + "object " + CheckName(name, false) + ": " + CheckName(cls, false) + "\n";
    while (Peek(s) != 0) {
        const std::string prop = CheckName(ReadShortString(s), true);
        out += indent + "  " + prop + " = ";
        // Value depth starts again at 0 for each setting, so component nesting and value nesting
        // are limited separately.
        PutStreamValue(out, s, indent + "  ", 0);
        out += "\n";
    }
    // Steps over the zero that ended the settings. Without this the loop below would stop at once
    // and lose the nested components.
    s.Seek(1, SeekOrigin::Current);
    while (Peek(s) != 0) PutObject(out, s, indent + "  ", depth + 1);
    s.Seek(1, SeekOrigin::Current);
    out += indent + "end\n";
}

// A small tokenizer over the text description.
class Parser {
public:
    // Keeps a reference to the text, which must outlive the parser, but copies baseDir. A null
    // check turns the checks off.
    Parser(const std::string& text, const std::string& baseDir, DescriptionCheck* check)
        : t_(text), baseDir_(baseDir), check_(check) {}

    // Reads one object and its nested ones, writing as it goes. The check hears of the object
    // before its settings, and of its end after its nested objects, so its calls nest like the
    // text.
    void Object(TStream& s, int depth) {
        if (depth > kMaxNesting) Fail("objects nested too deeply");
        Expect("object");
        const size_t at = p_;
        const std::string name = Word();
        Expect(":");
        const std::string cls = Word();
        Check(at, [&] { check_->BeginObject(name, cls); });
        WriteShortString(s, cls);
        WriteShortString(s, name);
        // Collects settings up to the first object or end. Settings must precede nested objects:
        // once this loop stops, only further objects and the closing end are accepted.
        for (;;) {
            SkipSpace();
            if (AtWord("object") || AtWord("end")) break;
            const size_t at = p_;
            std::string prop = Word();
            while (Next() == '.') {
                ++p_;
                prop += "." + Word();
            }
            Expect("=");
            // The value is built whole before anything of the setting is written, so a syntax
            // error or a refused check leaves no half-written setting behind.
            const Value value = ParseValue(0);
            Check(at, [&] { check_->Setting(prop, value); });
            WriteShortString(s, prop);
            WriteValue(s, value);
        }
        // Writes a single byte, the literal's terminator, to close the settings; the one after
        // EndObject closes the nested objects. PutObject's two Peek loops stop at these bytes.
        s.WriteBuffer("", 1);
        while (SkipSpace(), AtWord("object")) Object(s, depth + 1);
        Expect("end");
        Check(p_, [&] { check_->EndObject(); });
        s.WriteBuffer("", 1);
    }

    // Called after the root object, so that a second root or stray text is reported instead of
    // ignored.
    void End() {
        SkipSpace();
        if (p_ != t_.size()) Fail("text after the last end");
    }

private:
    // The first character chooses the form; what begins with none of the special characters is
    // read as a word. At the end of the text Next gives '\0', so Word fails, and that also ends
    // the container loops when a closing bracket is missing.
    Value ParseValue(int depth) {
        if (depth > kMaxNesting) Fail("values nested too deeply");
        const char c = Next();
        if (c == '\'' || c == '#') return Value::Str(Text());
        if (c == '-' || std::isdigit(static_cast<unsigned char>(c))) return Value::Int(Integer());
        if (c == '{') return Binary();
        if (c == '[') {
            ++p_;
            Value v;
            v.type = ValueType::vaSet;
            while (Next() != ']') {
                v.items.push_back(Word());
                // The comma is optional, so [a b] and [a, b] give the same set.
                if (Next() == ',') ++p_;
            }
            ++p_;
            return v;
        }
        if (c == '(') {
            ++p_;
            Value v;
            v.type = ValueType::vaList;
            while (Next() != ')') {
                v.list.push_back(ParseValue(depth + 1));
                // Texts are also gathered in items, which holds nothing for other values: ('a' 5
                // 'b') gives three entries in list but two in items, so the indexes do not
                // correspond.
                if (v.list.back().IsString()) v.items.push_back(v.list.back().text);
            }
            ++p_;
            return v;
        }
        if (c == '<') {
            ++p_;
            Value v;
            v.type = ValueType::vaCollection;
            while (Next() != '>') {
                Expect("item");
                Value item;
                // An item is carried as a list value whose integer is its order, or -1 for none,
                // and whose props are its settings in text order.
                item.type = ValueType::vaList;
                item.integer = -1;
                if (Next() == '[') {
                    ++p_;
                    item.integer = Integer();
                    Expect("]");
                }
                while (SkipSpace(), !AtWord("end")) {
                    const std::string prop = Word();
                    Expect("=");
                    item.props.emplace_back(prop, ParseValue(depth + 1));
                }
                Expect("end");
                v.list.push_back(std::move(item));
            }
            ++p_;
            return v;
        }
        // A new reserved word tested below must also be added to kReserved in PutValue.
        const std::string word = Word();
        if (word == "True" || word == "False") return Value::Bool(word == "True");
        if (word == "nil") { Value v; v.type = ValueType::vaNil; return v; }
        if (word == "Extended" || word == "Single" || word == "Currency" || word == "Date") return Real(word);
        if (word == "UTF8") {
            Expect("(");
            Value v;
            v.type = ValueType::vaUTF8String;
            v.text = Text();
            Expect(")");
            return v;
        }
        if (word == "Wide") {
            Expect("(");
            Value v;
            v.type = ValueType::vaWString;
            while (Next() != ')') {
                const int64_t unit = Integer();
                if (unit < 0 || unit > 0xFFFF) Fail("a wide character out of range");
                // Low byte first, as PutValue reads it: 8364 is 0x20AC and is stored as AC 20.
                v.text += static_cast<char>(unit & 0xFF);
                v.text += static_cast<char>(unit >> 8);
            }
            ++p_;
            return v;
        }
        return Value::Ident(word);
    }

    // Joins quoted runs, #nnn codes and pieces linked by + into one byte string, and stops at the
    // first thing that does not continue it.
    std::string Text() {
        std::string out;
        for (;;) {
            const char c = Next();
            if (c == '\'') {
                ++p_;
                for (;;) {
                    // A quoted run cannot cross a line end, so a missing quote is reported on its
                    // own line. Quote writes line feeds as #10, so its output stays within this
                    // rule.
                    if (p_ >= t_.size() || t_[p_] == '\n') Fail("unterminated text");
                    if (t_[p_] == '\'') {
                        // A doubled quote stands for one quote character: 'it''s' gives it's. A
                        // single one closes the run.
                        if (p_ + 1 < t_.size() && t_[p_ + 1] == '\'') {
                            out += '\'';
                            p_ += 2;
                            continue;
                        }
                        ++p_;
                        break;
                    }
                    out += t_[p_++];
                }
            } else if (c == '#') {
                ++p_;
                const int64_t code = Integer();
                if (code < 0 || code > 255) Fail("a character code out of range");
                out += static_cast<char>(code);
            } else if (c == '+') {
                ++p_;
                const char d = Next();
                if (d != '\'' && d != '#') Fail("text expected after +");
            } else {
                return out;
            }
            // Pieces follow each other directly ('a'#10'b') or across lines joined by '+'.
            if (p_ < t_.size() && t_[p_] != '\'' && t_[p_] != '#' && Next() != '+') return out;
        }
    }

    // Also serves #nnn codes and Wide units, whose callers check the range afterwards: #-5 is read
    // here as -5 and refused in Text.
    int64_t Integer() {
        SkipSpace();
        const size_t start = p_;
        if (p_ < t_.size() && t_[p_] == '-') ++p_;
        while (p_ < t_.size() && std::isdigit(static_cast<unsigned char>(t_[p_]))) ++p_;
        if (p_ == start || (p_ == start + 1 && t_[start] == '-') || p_ - start > 19) Fail("a number expected");
        return std::stoll(t_.substr(start, p_ - start));
    }

    // Takes either hex digits or the word file with a quoted path, whose contents become the
    // value.
    Value Binary() {
        ++p_;
        Value v;
        v.type = ValueType::vaBinary;
        // AtWord does not skip white space itself, hence the SkipSpace. Hex data cannot be
        // mistaken for the word, since i and l are not hex digits.
        if (SkipSpace(), AtWord("file")) {
            Word();
            std::string path = Text();
            // A path that does not begin with / is taken relative to baseDir, if one was given.
            if (!baseDir_.empty() && !path.empty() && path.front() != '/') path = baseDir_ + "/" + path;
            try {
                TMemoryStream file;
                file.LoadFromFile(path);
                v.text.assign(reinterpret_cast<const char*>(file.Memory()), static_cast<size_t>(file.Size()));
            } catch (const Exception& e) {
                // Reports a load failure as a description error, so that it carries the line of
                // the setting.
                Fail(e.Message());
            }
            Expect("}");
            return v;
        }
        int nibbles = 0;
        unsigned byte = 0;
        for (;; ++p_) {
            if (p_ >= t_.size()) Fail("unterminated binary value");
            const char c = t_[p_];
            if (c == '}') break;
            if (std::isspace(static_cast<unsigned char>(c))) continue;
            const char* h = std::strchr(kHex, std::toupper(static_cast<unsigned char>(c)));
            // strchr also finds the terminator of kHex, so a zero character in the text would pass
            // as digit 16 without the test of c.
            if (!h || !c) Fail("a hex digit expected");
            byte = byte << 4 | static_cast<unsigned>(h - kHex);
            // Each second digit completes a byte: 4 and then A give 4 * 16 + 10 = 74. The count
            // ignores white space, so a pair may even be split across lines.
            if (++nibbles % 2 == 0) {
                v.text += static_cast<char>(byte);
                byte = 0;
            }
        }
        ++p_;
        if (nibbles % 2) Fail("odd number of hex digits");
        return v;
    }

    Value Real(const std::string& tag) {
        Value v;
        v.type = tag == "Single" ? ValueType::vaSingle : tag == "Currency" ? ValueType::vaCurrency
                 : tag == "Date" ? ValueType::vaDate : ValueType::vaExtended;
        Expect("(");
        SkipSpace();
        while (p_ + 1 < t_.size() && std::isxdigit(static_cast<unsigned char>(t_[p_]))) {
            v.text += static_cast<char>(std::stoi(t_.substr(p_, 2), nullptr, 16));
            p_ += 2;
        }
        // The raw size is fixed by type: 4 bytes for Single, 10 for Extended, 8 for Currency and
        // Date. A Single therefore takes eight hex digits.
        const size_t want = v.type == ValueType::vaSingle ? 4 : v.type == ValueType::vaExtended ? 10 : 8;
        if (v.text.size() != want) Fail(tag + " takes " + std::to_string(want) + " bytes");
        Expect(")");
        return v;
    }

    std::string Word() {
        SkipSpace();
        const size_t start = p_;
        while (p_ < t_.size() && (std::isalnum(static_cast<unsigned char>(t_[p_])) || t_[p_] == '_')) ++p_;
        if (p_ == start) Fail("a name expected");
        return t_.substr(start, p_ - start);
    }

    // Matches whole words only, so a setting called EndPoint or endpoint does not close an object.
    // It tests exactly at p_ and consumes nothing.
    bool AtWord(const char* w) {
        const size_t n = std::strlen(w);
        return t_.compare(p_, n, w) == 0 &&
               (p_ + n == t_.size() || !(std::isalnum(static_cast<unsigned char>(t_[p_ + n])) || t_[p_ + n] == '_'));
    }

    // Moves past the token only when it matches; on a mismatch p_ stays at the unexpected text,
    // which gives Fail its line.
    void Expect(const char* token) {
        SkipSpace();
        if (t_.compare(p_, std::strlen(token), token) != 0) Fail(std::string("'") + token + "' expected");
        p_ += std::strlen(token);
    }

    // Skips white space but does not consume the character it returns; callers advance p_
    // themselves.
    char Next() {
        SkipSpace();
        return p_ < t_.size() ? t_[p_] : '\0';
    }

    void SkipSpace() {
        while (p_ < t_.size() && std::isspace(static_cast<unsigned char>(t_[p_]))) ++p_;
    }

    [[noreturn]] void Fail(const std::string& what) {
        size_t line = 1;
        for (size_t i = 0; i < p_ && i < t_.size(); ++i) line += t_[i] == '\n';
        throw EDescriptionError(line, what);
    }

    // Runs a check, if there is one; its fault is reported at the line of position at.
    template <class F>
    void Check(size_t at, F&& check) {
        if (!check_) return;
        try {
            check();
        } catch (const Exception& e) {
            // Fail takes the line from p_, which by now may be past a value of many lines. Moving
            // it back is harmless because Fail throws and ends the parse.
            p_ = at;
            Fail(e.Message());
        }
    }

    const std::string& t_;
    const std::string baseDir_;
    DescriptionCheck* check_;
    // The one reading position, shared by all the methods; each leaves it just past what it
    // consumed.
    size_t p_ = 0;
};
}  // namespace

// Expects the stream to stand at the signature and reads up to the end of the root object; what
// follows that is not looked at.
std::string ResourceToText(TStream& binary) {
    char sig[4];
    if (binary.Read(sig, 4) != 4 || std::memcmp(sig, "TPF0", 4) != 0)
        throw EReadResourceError("Invalid stream format: the resource does not begin with TPF0");
    std::string out;
    try {
        PutObject(out, binary, "", 0);
    } catch (const EReadError&) {
        // Running out of data anywhere in the recursive walk ends here, so callers get one error
        // type, with the offset reached.
        throw EReadResourceError("The resource ends too early (offset " + IntToStr(binary.Position()) + ")");
    }
    return out;
}

// Output goes straight to the stream, so when a fault is thrown the signature and whatever was
// parsed before it have already been written.
void TextToResource(const std::string& text, TStream& binary, const std::string& baseDir, DescriptionCheck* check) {
    binary.WriteBuffer("TPF0", 4);
    Parser parser(text, baseDir, check);
    parser.Object(binary, 0);
    parser.End();
}
