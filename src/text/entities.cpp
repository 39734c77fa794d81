// Character references: the named references of HTML 4.01 plus "apos", and
// numeric references.
#include "text/xml_doc.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace orv {

namespace {

// One named reference: its ASCII name and the code point it stands for.
struct NamedRef {
    const char* name;
    char32_t value;
};

// In the order of the HTML 4.01 entity sets (Latin-1, symbols, special).
constexpr NamedRef kNamedRefs[] = {
    {"nbsp", 160},     {"iexcl", 161},   {"cent", 162},    {"pound", 163},    {"curren", 164},
    {"yen", 165},      {"brvbar", 166},  {"sect", 167},    {"uml", 168},      {"copy", 169},
    {"ordf", 170},     {"laquo", 171},   {"not", 172},     {"shy", 173},      {"reg", 174},
    {"macr", 175},     {"deg", 176},     {"plusmn", 177},  {"sup2", 178},     {"sup3", 179},
    {"acute", 180},    {"micro", 181},   {"para", 182},    {"middot", 183},   {"cedil", 184},
    {"sup1", 185},     {"ordm", 186},    {"raquo", 187},   {"frac14", 188},   {"frac12", 189},
    {"frac34", 190},   {"iquest", 191},  {"Agrave", 192},  {"Aacute", 193},   {"Acirc", 194},
    {"Atilde", 195},   {"Auml", 196},    {"Aring", 197},   {"AElig", 198},    {"Ccedil", 199},
    {"Egrave", 200},   {"Eacute", 201},  {"Ecirc", 202},   {"Euml", 203},     {"Igrave", 204},
    {"Iacute", 205},   {"Icirc", 206},   {"Iuml", 207},    {"ETH", 208},      {"Ntilde", 209},
    {"Ograve", 210},   {"Oacute", 211},  {"Ocirc", 212},   {"Otilde", 213},   {"Ouml", 214},
    {"times", 215},    {"Oslash", 216},  {"Ugrave", 217},  {"Uacute", 218},   {"Ucirc", 219},
    {"Uuml", 220},     {"Yacute", 221},  {"THORN", 222},   {"szlig", 223},    {"agrave", 224},
    {"aacute", 225},   {"acirc", 226},   {"atilde", 227},  {"auml", 228},     {"aring", 229},
    {"aelig", 230},    {"ccedil", 231},  {"egrave", 232},  {"eacute", 233},   {"ecirc", 234},
    {"euml", 235},     {"igrave", 236},  {"iacute", 237},  {"icirc", 238},    {"iuml", 239},
    {"eth", 240},      {"ntilde", 241},  {"ograve", 242},  {"oacute", 243},   {"ocirc", 244},
    {"otilde", 245},   {"ouml", 246},    {"divide", 247},  {"oslash", 248},   {"ugrave", 249},
    {"uacute", 250},   {"ucirc", 251},   {"uuml", 252},    {"yacute", 253},   {"thorn", 254},
    {"yuml", 255},

    {"fnof", 402},     {"Alpha", 913},   {"Beta", 914},    {"Gamma", 915},    {"Delta", 916},
    {"Epsilon", 917},  {"Zeta", 918},    {"Eta", 919},     {"Theta", 920},    {"Iota", 921},
    {"Kappa", 922},    {"Lambda", 923},  {"Mu", 924},      {"Nu", 925},       {"Xi", 926},
    {"Omicron", 927},  {"Pi", 928},      {"Rho", 929},     {"Sigma", 931},    {"Tau", 932},
    {"Upsilon", 933},  {"Phi", 934},     {"Chi", 935},     {"Psi", 936},      {"Omega", 937},
    {"alpha", 945},    {"beta", 946},    {"gamma", 947},   {"delta", 948},    {"epsilon", 949},
    {"zeta", 950},     {"eta", 951},     {"theta", 952},   {"iota", 953},     {"kappa", 954},
    {"lambda", 955},   {"mu", 956},      {"nu", 957},      {"xi", 958},       {"omicron", 959},
    {"pi", 960},       {"rho", 961},     {"sigmaf", 962},  {"sigma", 963},    {"tau", 964},
    {"upsilon", 965},  {"phi", 966},     {"chi", 967},     {"psi", 968},      {"omega", 969},
    {"thetasym", 977}, {"upsih", 978},   {"piv", 982},     {"bull", 8226},    {"hellip", 8230},
    {"prime", 8242},   {"Prime", 8243},  {"oline", 8254},  {"frasl", 8260},   {"weierp", 8472},
    {"image", 8465},   {"real", 8476},   {"trade", 8482},  {"alefsym", 8501}, {"larr", 8592},
    {"uarr", 8593},    {"rarr", 8594},   {"darr", 8595},   {"harr", 8596},    {"crarr", 8629},
    {"lArr", 8656},    {"uArr", 8657},   {"rArr", 8658},   {"dArr", 8659},    {"hArr", 8660},
    {"forall", 8704},  {"part", 8706},   {"exist", 8707},  {"empty", 8709},   {"nabla", 8711},
    {"isin", 8712},    {"notin", 8713},  {"ni", 8715},     {"prod", 8719},    {"sum", 8721},
    {"minus", 8722},   {"lowast", 8727}, {"radic", 8730},  {"prop", 8733},    {"infin", 8734},
    {"ang", 8736},     {"and", 8743},    {"or", 8744},     {"cap", 8745},     {"cup", 8746},
    {"int", 8747},     {"there4", 8756}, {"sim", 8764},    {"cong", 8773},    {"asymp", 8776},
    {"ne", 8800},      {"equiv", 8801},  {"le", 8804},     {"ge", 8805},      {"sub", 8834},
    {"sup", 8835},     {"nsub", 8836},   {"sube", 8838},   {"supe", 8839},    {"oplus", 8853},
    {"otimes", 8855},  {"perp", 8869},   {"sdot", 8901},   {"lceil", 8968},   {"rceil", 8969},
    {"lfloor", 8970},  {"rfloor", 8971}, {"lang", 9001},   {"rang", 9002},    {"loz", 9674},
    {"spades", 9824},  {"clubs", 9827},  {"hearts", 9829}, {"diams", 9830},

    {"quot", 34},      {"amp", 38},      {"lt", 60},       {"gt", 62},        {"OElig", 338},
    {"oelig", 339},    {"Scaron", 352},  {"scaron", 353},  {"Yuml", 376},     {"circ", 710},
    {"tilde", 732},    {"ensp", 8194},   {"emsp", 8195},   {"thinsp", 8201},  {"zwnj", 8204},
    {"zwj", 8205},     {"lrm", 8206},    {"rlm", 8207},    {"ndash", 8211},   {"mdash", 8212},
    {"lsquo", 8216},   {"rsquo", 8217},  {"sbquo", 8218},  {"ldquo", 8220},   {"rdquo", 8221},
    {"bdquo", 8222},   {"dagger", 8224}, {"Dagger", 8225}, {"permil", 8240},  {"lsaquo", 8249},
    {"rsaquo", 8250},  {"euro", 8364},

    {"apos", 39},
};
// Guards the table against a lost or duplicated line while editing.
static_assert(std::size(kNamedRefs) == 253, "252 names of HTML 4.01 and apos");

// Bounds the scan for a name. Nine units hold any name in the table, "#" plus eight decimal
// digits, or "#x" plus seven hex digits.
constexpr int kMaxName = 9;

inline char16_t Lower(char16_t c) {
    // Folds ASCII capitals only; every other unit comes back unchanged.
    return c >= u'A' && c <= u'Z' ? c + 32 : c;
}

// The named reference `name` (as written) stands for. Case is ignored, except
// where two names differ only in case (Eacute and eacute): then the exact one
// wins, and a spelling that matches neither exactly takes the first of the two.
char32_t NamedValue(const char16_t* name, int n) {
    // The table is scanned in order. Only entries of the same length are compared, an exact match
    // returns at once, and the first case-folded match is kept as a fallback. "EACUTE" matches
    // neither entry exactly, so Eacute, listed first, wins with 201; "eacute" matches exactly and
    // gives 233.
    const NamedRef* folded = nullptr;
    for (const NamedRef& ref : kNamedRefs) {
        if (static_cast<int>(std::strlen(ref.name)) != n)
            continue;
        bool exact = true, same = true;
        // The loop stops at the first unit that differs even after folding; an exact match implies
        // a folded one, so exact is false from there on too.
        for (int i = 0; i < n && same; ++i) {
            // Widening through unsigned char keeps each name byte in 0..255 instead of
            // sign-extending.
            char16_t c = static_cast<unsigned char>(ref.name[i]);
            exact = exact && c == name[i];
            same = Lower(c) == Lower(name[i]);
        }
        if (exact)
            return ref.value;
        if (same && folded == nullptr)
            folded = &ref;
    }
    // No table value is 0, so 0 reliably signals "not a reference" to the callers.
    return folded != nullptr ? folded->value : 0;
}

// The value of the reference whose name (between '&' and ';') is given; 0
// when it is none.
char32_t ReferenceValue(const char16_t* name, int n) {
    // "&;" has an empty name and is not a reference.
    if (n == 0)
        return 0;
    if (name[0] != u'#')
        return NamedValue(name, n);
    int i = 1;
    unsigned base = 10;
    // Either "x" or "X" after '#' selects hex: "#x41" parses 4 then 1, giving 4·16 + 1 = 65.
    if (n > 1 && Lower(name[1]) == u'x') {
        base = 16;
        i = 2;
    }
    // At most eight digits fit in a name, so the value cannot overflow.
    char32_t value = 0;
    // Digits are read up to the first unit that is not a digit, and whatever follows is ignored:
    // "#65z" gives 65. "#", "#x" and "#0" all give 0 and so are not references.
    for (; i < n; ++i) {
        char16_t c = Lower(name[i]);
        unsigned digit;
        if (c >= u'0' && c <= u'9')
            digit = c - u'0';
        else if (base == 16 && c >= u'a' && c <= u'f')
            digit = c - u'a' + 10;
        else
            break;
        value = value * base + digit;
    }
    // Beyond the last code point a number names no character.
    return value <= 0x10FFFF ? value : 0;
}

} // namespace

// A negative length means text is NUL-terminated.
std::u16string DecodeEntities(const char16_t* text, int length) {
    if (length < 0)
        length = static_cast<int>(std::char_traits<char16_t>::length(text));
    std::u16string out;
    // Every reference takes at least three units and becomes at most two, so the output never
    // outgrows the input.
    out.reserve(length);
    int i = 0;
    while (i < length) {
        // Plain text up to the next '&' is copied unchanged.
        const char16_t* amp = std::find(text + i, text + length, u'&');
        out.append(text + i, amp);
        i = static_cast<int>(amp - text);
        if (i == length)
            break;
        // Up to nine ASCII units other than ';' form the name, which must be
        // followed by ';'.
        int j = i + 1;
        // The scan stops at ';', at a non-ASCII unit, at the end, or after nine units. For
        // "&amp;", j stops on the ';' four units after the '&', giving the name "amp" with n = 3.
        while (j < length && j - i - 1 < kMaxName && text[j] < 0x80 && text[j] != u';')
            ++j;
        char32_t value = 0;
        // Without a ';' in reach, value stays 0 and the '&' is kept literally.
        if (j < length && text[j] == u';')
            value = ReferenceValue(text + i + 1, j - i - 1);
        // Only the '&' is consumed, so the text after it is scanned again: "&&amp;" decodes to
        // "&&".
        if (value == 0) {
            out += u'&';
            ++i;
            continue;
        }
        if (value < 0x10000) {
            out += static_cast<char16_t>(value);
        } else {
            // Above the BMP the value becomes a surrogate pair. For U+1F600, 0x1F600 − 0x10000 =
            // 0xF600, which gives 0xD800|0x3D = 0xD83D and 0xDC00|0x200 = 0xDE00.
            out += static_cast<char16_t>(0xD800 | (((value - 0x10000) >> 10) & 0x3FF));
            out += static_cast<char16_t>(0xDC00 | (value & 0x3FF));
        }
        // Resumes after the ';' of the decoded reference.
        i = j + 1;
    }
    return out;
}

} // namespace orv
