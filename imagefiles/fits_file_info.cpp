#include "imagefiles/fits_file_info.h"

#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>
#include <new>
#include <string_view>
#include <vector>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "imagefiles/header_rewrite.h"
#include "core/messages.h"
#include "core/number_format.h"
#include "imagefiles/file_handle.h"
#include "imagefiles/image_size.h"

namespace {

// Keywords whose values the program writes right-justified to column 30.
constexpr const char* NumericKeywords[] = {
    "SIMPLE",   "BITPIX",   "NAXIS",    "NAXIS1",   "NAXIS2",   "BZERO",    "BSCALE",
    "EXPTIME",  "EXPOSURE", "SNAPSHOT", "EACHSNAP", "PIXWIDTH", "PIXHEIGH", "RESMODE",
    "CCD-TEMP", "RESPONSE", "GAIN",     "FOCALLEN", "FL",       "APERTURE", "BACKGRND",
    "RANGE",    "PEDESTAL", "TRAKTIME", "DATAMAX",  "SHIFTIME", "DECLINAT", "RIGHTACE",
    "CCDHEIGH", "RAMPSTAR", "RAMPEND",  "CRVAL1",   "CRVAL2",   "CRPIX1",   "CRPIX2",
    "CDELT1",   "CDELT2",   "CROTA1",   "CROTA2",   "EQUINOX"};

// Keywords whose values the program writes as quoted strings from column 11.
constexpr const char* TextKeywords[] = {
    "OBJECT",   "DATE",     "DATE-OBS", "TIME-OBS", "ORIGIN", "INSTRUME",
    "TELESCOP", "OBSERVER", "EXPSTATE", "FILTER",   "KINDIMG", "DRIFTSCN",
    "CTYPE1",   "CTYPE2",   "OBJCTRA",  "OBJCTDEC"};

struct DefaultComment {
    const char* keyword;
    const char* comment;
};

constexpr DefaultComment DefaultComments[] = {
    {"SIMPLE", "this file conforms to the FITS standard"},
    {"BITPIX", " it consists of 16 -bit 2s complement integers"},
    {"NAXIS", " the data is an image(two-dimensional)"},
    {"NAXIS1", " width of the image in pixels "},
    {"NAXIS2", " height of the image in pixels "},
    {"OBJECT", "subject of this image "},
    {"DATE-OBS", " UT date of integration "},
    {"TIME-OBS", " UT time "},
    {"INSTRUME", " Camera Type "},
    {"TELESCOP", " telescope used to take this image "},
    {"OBSERVER", " name of the observer "},
    {"BZERO", " pixel_value=BZERO+BSCALE*array_value"},
    {"BSCALE", " pixel_value=BZERO+BSCALE*array_value"},
    {"ORIGIN", " software to take this image "},
    {"EXPTIME", " effective exposure time "},
    {"EXPOSURE", " effective exposure time "},
    {"SNAPSHOT", " number of exposures "},
    {"EACHSNAP", " each exposure "},
    {"PIXWIDTH", " in mm "},
    {"PIXHEIGH", " in mm "},
    {"CCD-TEMP", " temperature of the CCD in Celsius "},
    {"RESPONSE", " response faktor "},
    {"GAIN", " e-gain "},
    {"FOCALLEN", " in inch "},
    {"FL", " focallen in mm "},
    {"APERTURE", "in  square_inch "},
    {"FILTER", " filter used "},
    {"BACKGRND", " to display the image "},
    {"RANGE", " to display the image "},
    {"DATAMAX", " max value in the data "},
    {"SHIFTIME", " interval to read out one line "},
    {"DECLINAT", " center of the image "},
    {"RIGHTACE", " center of the image "},
    {"KINDIMG", " kind of image:standard, drift scan ... "},
    {"CCDHEIGH", " number of lines on the CCD "},
    {"RAMPSTAR", " ramping, lines at the start of the image "},
    {"RAMPEND", " ramping, lines at the end of the image "},
    {"CTYPE1", " RA  - plate carree projection "},
    {"CTYPE2", " DEC - plate carree projection "},
    {"CRVAL1", " RA  in decimal degrees."},
    {"CRVAL2", " DEC in decimal degrees. "},
    {"CRPIX1", "  X pixel reference point  "},
    {"CRPIX2", "  Y pixel reference point  "},
    {"CDELT1", " Y degrees per pixel "},
    {"CDELT2", " X degrees per pixel "},
    {"CROTA1", " rotation of the axis "},
    {"CROTA2", " rotation of the axis "},
    {"DRIFTSCN", " SHIFTIME increases in ... direction "},
};

constexpr std::string_view CommentLetters =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
// Lettered comments beyond this many are named "COMMENTA" + their count.
constexpr int LetteredCommentNames = 49;

bool IsOneOf(const std::string& name, const auto& table) {
    return std::any_of(std::begin(table), std::end(table),
                       [&](const char* k) { return name == k; });
}

std::string Trim(std::string_view text) {
    const auto first = text.find_first_not_of(' ');
    if (first == std::string_view::npos) return std::string();
    const auto last = text.find_last_not_of(' ');
    return std::string(text.substr(first, last - first + 1));
}

bool StartsWith(const std::string& text, std::string_view prefix) {
    return text.compare(0, prefix.size(), prefix) == 0;
}

std::string PadRight(std::string text, std::size_t width) {
    if (text.size() < width) text.append(width - text.size(), ' ');
    return text;
}

std::string PadLeft(const std::string& text, std::size_t width) {
    return text.size() < width ? std::string(width - text.size(), ' ') + text : text;
}

// FITS allows only the printable ASCII characters in a header.
char Printable(char c) {
    const auto u = static_cast<unsigned char>(c);
    return u >= 0x20 && u <= 0x7E ? c : '?';
}

// A value FITS reads as a number, logical or complex without quotes.
bool IsFitsLiteral(const std::string& value) {
    if (value == "T" || value == "F") return true;
    if (value.size() >= 2 && value.front() == '(' && value.back() == ')') return true;
    std::size_t i = 0;
    if (i < value.size() && (value[i] == '+' || value[i] == '-')) ++i;
    std::size_t digits = 0;
    while (i < value.size() && std::isdigit(static_cast<unsigned char>(value[i]))) ++i, ++digits;
    if (i < value.size() && value[i] == '.') {
        ++i;
        while (i < value.size() && std::isdigit(static_cast<unsigned char>(value[i])))
            ++i, ++digits;
    }
    if (digits == 0) return false;
    if (i < value.size() && (value[i] == 'E' || value[i] == 'e' || value[i] == 'D' ||
                             value[i] == 'd')) {
        ++i;
        if (i < value.size() && (value[i] == '+' || value[i] == '-')) ++i;
        std::size_t exponent = 0;
        while (i < value.size() && std::isdigit(static_cast<unsigned char>(value[i])))
            ++i, ++exponent;
        if (exponent == 0) return false;
    }
    return i == value.size();
}

// A FITS string of at most maxLength characters, quotes included: inner
// quotes doubled, a doubled quote never split by the cut.
std::string QuoteString(const std::string& value, std::size_t maxLength) {
    std::string inner;
    const std::size_t room = maxLength >= 2 ? maxLength - 2 : 0;
    for (char c : value) {
        const std::size_t need = c == '\'' ? 2 : 1;
        if (inner.size() + need > room) break;
        inner.append(need, Printable(c));
    }
    return "'" + inner + "'";
}

// ---- reading ----

struct CardCounters {
    int numbered = 0;
    int lettered = 0;
    int history = 0;
    int blank = 0;
};

// A numbered note longer than one COMMENT card goes on over the cards
// after it: a card continued fills its text to the last column with
// kNoteGoesOn, and the cards that go on with it begin "COMMENT &". A note
// that would end in that column with the mark itself is wrapped as well,
// so a mark there always means a note that goes on.
constexpr char kNoteGoesOn = '&';
constexpr std::string_view kNoteGoingOn = "COMMENT &";
constexpr std::size_t kCommentTextBytes = 72;

struct ParsedCard {
    std::string name;
    std::string value;
    std::string comment;
    bool isString = false;
};

ParsedCard ParseCard(std::string_view card, CardCounters& counters) {
    ParsedCard parsed;
    std::string keyword(card.substr(0, 8));
    if (keyword == "        ") keyword = "BLank";
    keyword = Trim(keyword);

    if (keyword == "COMMENT" || keyword == "HISTORY" || keyword == "BLank") {
        // Commentary cards have no value and no comment: the whole text
        // after the keyword is theirs, a "/" in a note included.
        if (keyword == "COMMENT" && card[8] == ',') {
            const int n = counters.lettered++;
            parsed.name = n < LetteredCommentNames
                              ? "COMMENT" + std::string(1, CommentLetters[n])
                              : "COMMENTA" + std::to_string(n + 1);
        } else if (keyword == "COMMENT") {
            parsed.name = "COMMENT" + std::to_string(++counters.numbered);
        } else if (keyword == "HISTORY") {
            parsed.name = "HISTORY" + std::to_string(++counters.history);
        } else {
            parsed.name = "BLank" + std::to_string(++counters.blank);
        }
        parsed.value = Trim(card.substr(8));
        return parsed;
    }

    parsed.name = keyword;
    const std::string_view field = card.substr(10);
    const auto start = field.find_first_not_of(' ');
    if (start == std::string_view::npos) return parsed;
    std::size_t rest = std::string_view::npos;
    if (field[start] == '\'') {
        // A string: two quotes stand for one, a single quote ends it.
        parsed.isString = true;
        std::string text;
        std::size_t i = start + 1;
        for (; i < field.size(); ++i) {
            if (field[i] != '\'') {
                text += field[i];
            } else if (i + 1 < field.size() && field[i + 1] == '\'') {
                text += '\'';
                ++i;
            } else {
                ++i;
                break;
            }
        }
        parsed.value = Trim(text);
        rest = i;
    } else {
        rest = field.find('/', start);
        parsed.value = Trim(field.substr(start, rest == std::string_view::npos ? rest : rest - start));
    }
    if (rest != std::string_view::npos && rest < field.size()) {
        const auto slash = field.find('/', rest);
        if (slash != std::string_view::npos) parsed.comment = std::string(field.substr(slash + 1));
    }
    return parsed;
}

// ---- writing ----

enum class CardKind { Keyword, Padding, Explanatory };

struct Card {
    std::string name;
    std::string text;  // exactly 80 characters
    CardKind kind = CardKind::Keyword;
};

bool IsLetteredComment(const std::string& name) {
    return name.size() > 7 && StartsWith(name, "COMMENT") &&
           std::isalpha(static_cast<unsigned char>(name[7]));
}

std::string FinishCard(std::string text) {
    text = PadRight(std::move(text), 80);
    text.resize(80);
    for (char& c : text) c = Printable(c);
    return text;
}

std::string ValueCard(const std::string& keyword, const std::string& value,
                      const std::string& comment, bool asString, bool rightJustified) {
    std::string text = PadRight(keyword, 8) + "= ";
    std::size_t commentColumn = 36;
    if (asString) {
        text += QuoteString(value, 80 - text.size());
    } else if (rightJustified) {
        text += PadLeft(value, 20);
        commentColumn = 30;
    } else {
        text += value;
    }
    if (!comment.empty()) text = PadRight(std::move(text), commentColumn) + " /" + comment;
    return FinishCard(std::move(text));
}

bool IsNumberedComment(const std::string& name) {
    return name.size() > 7 && StartsWith(name, "COMMENT") &&
           std::isdigit(static_cast<unsigned char>(name[7]));
}

// A numbered note as the cards it takes, whole: wrapped, never cut.
std::vector<Card> NoteCards(const std::string& name, const std::string& value) {
    std::vector<Card> cards;
    if (value.size() < kCommentTextBytes ||
        (value.size() == kCommentTextBytes && value.back() != kNoteGoesOn)) {
        cards.push_back({name, FinishCard("COMMENT " + value), CardKind::Keyword});
        return cards;
    }
    std::size_t at = kCommentTextBytes - 1;
    cards.push_back({name, FinishCard("COMMENT " + value.substr(0, at) + kNoteGoesOn), CardKind::Keyword});
    const std::size_t room = 80 - kNoteGoingOn.size();
    while (at < value.size()) {
        const std::size_t rest = value.size() - at;
        // The last card holds the rest; one it would fill to the last column
        // with the mark goes on to a card of its own.
        const bool last = rest < room || (rest == room && value.back() != kNoteGoesOn);
        const std::size_t take = last ? rest : room - 1;
        cards.push_back({name,
                         FinishCard(std::string(kNoteGoingOn) + value.substr(at, take) +
                                    (last ? "" : std::string(1, kNoteGoesOn))),
                         CardKind::Keyword});
        at += take;
    }
    return cards;
}

Card MakeCard(const std::string& name, const std::string& value, const std::string& comment,
              const std::set<std::string>& stringKeys) {
    Card card{name, {}, CardKind::Keyword};
    const bool blankText = Trim(value).empty();
    if (name.empty() || StartsWith(name, "BLank")) {
        card.kind = blankText ? CardKind::Padding : CardKind::Keyword;
        card.text = FinishCard("        " + value);
    } else if (StartsWith(name, "COMMENT")) {
        if (IsLetteredComment(name)) card.kind = CardKind::Explanatory;
        card.text = FinishCard("COMMENT " + value);
    } else if (StartsWith(name, "HISTORY")) {
        card.text = FinishCard("HISTORY " + value);
    } else if (IsOneOf(name, NumericKeywords)) {
        // A value that is no number (such as a string another program
        // wrote) stays a string, so the card remains valid FITS.
        const bool asString =
            stringKeys.count(name) != 0 || (!value.empty() && !IsFitsLiteral(value));
        card.text = ValueCard(name, value, comment, asString, !asString);
    } else if (IsOneOf(name, TextKeywords)) {
        card.text = ValueCard(name, value, comment, true, false);
    } else {
        const bool asString =
            stringKeys.count(name) != 0 || (!value.empty() && !IsFitsLiteral(value));
        card.text = ValueCard(name, value, comment, asString, false);
    }
    return card;
}

std::int64_t FileLength(const FileHandle& file) {
    struct stat st {};
    if (::fstat(file.Fd(), &st) != 0) return -1;
    return st.st_size;
}

// Bytes of the FITS header the file already holds (the blocks up to and
// including END), or 0 when it holds none, such as a file whose header
// space the acquisition reserved with zeros.
int ExistingHeaderBytes(FileHandle& file, std::int64_t length) {
    std::string block(TFitsFileInfo::BlockBytes, '\0');
    for (std::int64_t offset = 0; offset + TFitsFileInfo::BlockBytes <= length;
         offset += TFitsFileInfo::BlockBytes) {
        if (file.ReadAt(offset, block.data(), block.size()) < block.size()) return 0;
        if (offset == 0 && block.compare(0, 9, "SIMPLE  =") != 0) return 0;
        for (int k = 0; k < TFitsFileInfo::CardsPerBlock; ++k)
            if (block.compare(static_cast<std::size_t>(k) * 80, 8, "END     ") == 0)
                return static_cast<int>(offset + TFitsFileInfo::BlockBytes);
    }
    return 0;
}

} // namespace

void TFitsFileInfo::Report(const std::string& text) const {
    if (Quiet == 0) core::ShowMessage(text);
}

void TFitsFileInfo::RemoveKey(const std::string& name) {
    for (int i = KeyList.Count() - 1; i >= 0; --i)
        if (KeyList.Names(i) == name) KeyList.Delete(i);
}

int TFitsFileInfo::CardCount() const {
    int count = 1;
    for (int i = 0; i < KeyList.Count(); ++i) {
        const std::string name = KeyList.Names(i);
        if (IsNumberedComment(name))
            count += static_cast<int>(NoteCards(name, KeyList.ValueFromIndex(i)).size());
        else if (!core::SameTextAscii(name, "END"))
            ++count;
    }
    return count;
}

void TFitsFileInfo::SetDefaultComments() {
    CommentList.Clear();
    for (const auto& entry : DefaultComments)
        CommentList.Add(std::string(entry.keyword) + "=" + entry.comment);
}

// ---- reading ----

int TFitsFileInfo::LoadFileInfo(const std::string& fileName) {
    State = 3;
    FileHandle file = FileHandle::OpenRead(fileName);
    if (!file.IsOpen()) {
        Report("Can not open File");
        return -1;
    }
    KeyList.Clear();
    CommentList.Clear();
    StringKeys.clear();
    HeaderSize = 0;
    CardCounters counters;
    // A numbered note that goes on over the next cards, and its text so far.
    std::string goingOn;
    std::string note;
    std::string block(BlockBytes, '\0');
    for (std::int64_t offset = 0;; offset += BlockBytes) {
        std::fill(block.begin(), block.end(), '\0');
        if (file.ReadAt(offset, block.data(), block.size()) < block.size()) {
            Report(" Can not read File");
            return -1;
        }
        // A header that never ends (pixel rows, or a file that only carries
        // a FITS name) is not read into millions of cards.
        if (offset >= MaxHeaderBlocks * BlockBytes) {
            Report(" Can not read File");
            return -1;
        }
        bool hasEnd = false;
        bool hasExtended = false;
        for (int k = 0; k < CardsPerBlock; ++k) {
            const std::string_view card(block.data() + static_cast<std::size_t>(k) * CardBytes,
                                        CardBytes);
            if (card[0] == '\0') continue;
            if (!goingOn.empty() && card.substr(0, kNoteGoingOn.size()) == kNoteGoingOn) {
                const std::string_view part = card.substr(kNoteGoingOn.size());
                const bool on = part.back() == kNoteGoesOn;
                note += on ? part.substr(0, part.size() - 1) : part;
                KeyList.SetValue(goingOn, Trim(note));
                if (!on) goingOn.clear();
                continue;
            }
            goingOn.clear();
            ParsedCard parsed = ParseCard(card, counters);
            if (IsNumberedComment(parsed.name) && card.back() == kNoteGoesOn) {
                // Its blanks before the mark are the note's.
                const std::string_view text = card.substr(8, kCommentTextBytes - 1);
                const auto first = text.find_first_not_of(' ');
                note = first == std::string_view::npos ? std::string() : std::string(text.substr(first));
                parsed.value = Trim(note);
                goingOn = parsed.name;
            }
            KeyList.Add(parsed.name + "=" + parsed.value);
            CommentList.Add(parsed.name + "=" + parsed.comment);
            if (parsed.isString && !IsOneOf(parsed.name, TextKeywords))
                StringKeys.insert(parsed.name);
            if (parsed.name == "EXTENDED") hasExtended = true;
            if (parsed.name == "END") {
                hasEnd = true;
                break;
            }
        }
        HeaderSize += BlockBytes;
        if (hasEnd && !hasExtended) break;
    }
    const std::int64_t fileBytes = FileLength(file);
    file.Close();

    BZERO = static_cast<double>(core::TextToFloatDef(KeyList.Values("BZERO"), 0));
    BSCALE = static_cast<double>(core::TextToFloatDef(KeyList.Values("BSCALE"), 1.0));
    Simple = KeyList.Values("SIMPLE") == "T" ? 1 : 0;
    if (core::TextToIntDef(KeyList.Values("BITPIX"), 0) != 16) {
        Report(" Can only read 16 bit FITS files ");
        return -1;
    }
    const int naxis = core::TextToIntDef(KeyList.Values("NAXIS"), 0);
    if (naxis == 0) {
        core::ShowMessage(" NAXIS is 0 , will be changed to 2  with NAXIS1=1, NAXIS2=0 do not "
                          "save the File Info ");
        KeyList.SetValue("NAXIS", "2");
        KeyList.SetValue("NAXIS1", "1");
        KeyList.SetValue("NAXIS2", "0");
    } else if (naxis == 1) {
        core::ShowMessage(
            " NAXIS is 1 , will be changed to 2  with NAXIS2=1, do not save the File Info ");
        KeyList.SetValue("NAXIS", "2");
        KeyList.SetValue("NAXIS2", "1");
    } else if (naxis != 2) {
        core::ShowMessage(" NAXIS is " + std::to_string(naxis) +
                          " , only data from NAXIS 1 and 2 will be shown, do not save the "
                          "file info ");
    }
    // A header with an image promises its pixel rows: an axis below 1 or
    // rows beyond the end of the file would have the image read past the
    // data, so such a file is refused.
    if (naxis != 0) {
        const std::string problem =
            ImageSizeProblem(fileName, "NAXIS1", KeyList.Values("NAXIS1"), "NAXIS2",
                             KeyList.Values("NAXIS2"), fileBytes - HeaderSize, 2);
        if (!problem.empty()) {
            Report(problem);
            return -1;
        }
    }
    return 0;
}

// ---- writing ----

int TFitsFileInfo::SaveFileInfo(const std::string& fileName) {
    const int reserved = HeaderSize >= BlockBytes ? HeaderSize : ReservedHeaderBytes;
    if (State != 3) SetDefaultComments();
    FileHandle file = FileHandle::OpenReadWrite(fileName);
    if (!file.IsOpen()) {
        Report("Can not open File");
        return -1;
    }
    const std::int64_t length = FileLength(file);
    int room = ExistingHeaderBytes(file, length);
    if (room == 0) room = reserved;
    // Behind the reserved space lie the pixel rows; only a file that ends
    // within it has nothing the header could overwrite.
    const bool bounded = length > room;

    std::vector<Card> cards;
    for (int i = 0; i < KeyList.Count(); ++i) {
        const std::string name = KeyList.Names(i);
        if (core::SameTextAscii(name, "END")) continue;
        if (IsNumberedComment(name)) {
            for (Card& card : NoteCards(name, KeyList.ValueFromIndex(i))) cards.push_back(std::move(card));
            continue;
        }
        cards.push_back(
            MakeCard(name, KeyList.ValueFromIndex(i), CommentList.Values(name), StringKeys));
    }

    std::vector<std::string> dropped;
    bool keywordsDropped = false;
    if (bounded) {
        const std::size_t capacity = static_cast<std::size_t>(room / CardBytes - 1);
        auto dropFromEnd = [&](auto&& which) {
            for (auto i = cards.size(); i-- > 0 && cards.size() > capacity;)
                if (which(cards[i])) {
                    if (cards[i].kind != CardKind::Padding) dropped.push_back(cards[i].name);
                    cards.erase(cards.begin() + static_cast<std::ptrdiff_t>(i));
                }
        };
        dropFromEnd([](const Card& c) { return c.kind == CardKind::Padding; });
        dropFromEnd([](const Card& c) { return c.kind == CardKind::Explanatory; });
        const std::size_t before = dropped.size();
        dropFromEnd([](const Card&) { return true; });
        keywordsDropped = dropped.size() > before;
    }

    const int needed = static_cast<int>((cards.size() + 1 + CardsPerBlock - 1) / CardsPerBlock) *
                       BlockBytes;
    const int bytes = bounded ? room : std::max(room, needed);
    std::string buffer;
    try {
        buffer.assign(static_cast<std::size_t>(bytes), ' ');
    } catch (const std::bad_alloc&) {
        core::ShowMessage(" Error allocating Memory in int TFitsFileInfo::SaveFileInfo(const "
                          "AnsiString &FileName) ");
        AllocationError = 1;
        return -1;
    }
    for (std::size_t k = 0; k < cards.size(); ++k)
        buffer.replace(k * CardBytes, CardBytes, cards[k].text);
    // END opens the last block at the latest, so the pixel rows begin
    // where the reserved space ends.
    const std::size_t endSlot = std::max<std::size_t>(
        cards.size(), static_cast<std::size_t>(bytes / CardBytes - CardsPerBlock));
    buffer.replace(endSlot * CardBytes, 3, "END");

    // Whole or not at all, whatever cuts the write off.
    if (!RewriteHeader(file, buffer)) {
        Report(" Error writing File");
        return -1;
    }
    HeaderSize = bytes;

    const std::int64_t written = FileLength(file);
    const std::int64_t padding = written < 0 ? 0 : (BlockBytes - written % BlockBytes) % BlockBytes;
    if (padding > 0) {
        const std::string zeros(static_cast<std::size_t>(padding), '\0');
        if (file.WriteAt(written, zeros.data(), zeros.size()) < zeros.size()) {
            Report(" Error writing File");
            return -1;
        }
    }
    if (!file.Close()) {
        Report(" Error writing File");
        return -1;
    }
    if (!dropped.empty()) {
        std::string names;
        for (const auto& name : dropped) names += (names.empty() ? "" : ", ") + name;
        Report(" FITS header larger than the space reserved in the file, not written: " +
               names + " ");
    }
    return keywordsDropped ? -1 : 0;
}

// ---- pixels ----

namespace {

std::uint16_t Offset16(double bzero) {
    if (!std::isfinite(bzero)) return 0;
    // trunc(BZERO) kept to 16 bits, as the stored values wrap around. A
    // scan converts every line: the usual offsets go by integer arithmetic
    // (the same remainder as fmod), not by two library calls.
    if (std::fabs(bzero) < 9.0e15) {
        const auto whole = static_cast<std::int64_t>(bzero);
        return static_cast<std::uint16_t>(static_cast<std::int32_t>(whole % 65536) & 0xFFFF);
    }
    const double cut = std::fmod(std::trunc(bzero), 65536.0);
    return static_cast<std::uint16_t>(static_cast<std::int32_t>(cut) & 0xFFFF);
}

// Sixteen pixels per step in vector registers (GCC/Clang vector types:
// SSE2 or AVX where the target has them, plain code elsewhere). Loads and
// stores go through memcpy, so any alignment and src == dst are fine.
using PixelLanes = std::uint16_t __attribute__((vector_size(32)));
constexpr std::size_t kLanePixels = sizeof(PixelLanes) / sizeof(std::uint16_t);

#if defined(__x86_64__)
// 32 pixels a step in the processor's wide registers: the bytes of each
// pixel swapped by one shuffle instead of two shifts and an or, where the
// processor has them. Returns the pixels done (a whole number of steps);
// the rest go the portable way.
template <bool ToFits>
__attribute__((target("avx2"))) std::size_t ConvertPixelsWide(const unsigned char* src, unsigned char* dst,
                                                               std::size_t pixels, std::uint16_t offset) {
    const __m256i swap = _mm256_setr_epi8(1, 0, 3, 2, 5, 4, 7, 6, 9, 8, 11, 10, 13, 12, 15, 14,
                                          1, 0, 3, 2, 5, 4, 7, 6, 9, 8, 11, 10, 13, 12, 15, 14);
    const __m256i add = _mm256_set1_epi16(static_cast<short>(offset));
    std::size_t i = 0;
    for (; i + 32 <= pixels; i += 32) {
        __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src + 2 * i));
        __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src + 2 * i + 32));
        if constexpr (ToFits) {
            a = _mm256_shuffle_epi8(_mm256_sub_epi16(a, add), swap);
            b = _mm256_shuffle_epi8(_mm256_sub_epi16(b, add), swap);
        } else {
            a = _mm256_add_epi16(_mm256_shuffle_epi8(a, swap), add);
            b = _mm256_add_epi16(_mm256_shuffle_epi8(b, swap), add);
        }
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + 2 * i), a);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + 2 * i + 32), b);
    }
    return i;
}
#endif

template <bool ToFits>
void ConvertPixels(const unsigned char* src, unsigned char* dst, std::size_t byteCount, std::uint16_t offset) {
    const std::size_t pixels = byteCount / 2;
    std::size_t i = 0;
#if defined(__x86_64__)
    static const bool wide = __builtin_cpu_supports("avx2");
    if (wide) i = ConvertPixelsWide<ToFits>(src, dst, pixels, offset);
#endif
    for (; i + kLanePixels <= pixels; i += kLanePixels) {
        PixelLanes v;
        std::memcpy(&v, src + 2 * i, sizeof v);
        if constexpr (ToFits) {
            v -= offset;
            v = (v >> 8) | (v << 8);
        } else {
            v = (v >> 8) | (v << 8);
            v += offset;
        }
        std::memcpy(dst + 2 * i, &v, sizeof v);
    }
    for (; i < pixels; ++i) {
        std::uint16_t v;
        std::memcpy(&v, src + 2 * i, 2);
        if constexpr (ToFits) {
            v = static_cast<std::uint16_t>(v - offset);
            v = static_cast<std::uint16_t>((v >> 8) | (v << 8));
        } else {
            v = static_cast<std::uint16_t>((v >> 8) | (v << 8));
            v = static_cast<std::uint16_t>(v + offset);
        }
        std::memcpy(dst + 2 * i, &v, 2);
    }
}

} // namespace

void TFitsFileInfo::DataToFits(void* pixels, std::size_t byteCount) const {
    auto* p = static_cast<unsigned char*>(pixels);
    ConvertPixels<true>(p, p, byteCount, Offset16(BZERO));
}

void TFitsFileInfo::DataToFits(const void* from, void* to, std::size_t byteCount) const {
    ConvertPixels<true>(static_cast<const unsigned char*>(from), static_cast<unsigned char*>(to), byteCount,
                        Offset16(BZERO));
}

void TFitsFileInfo::DataFromFits(void* pixels, std::size_t byteCount) const {
    auto* p = static_cast<unsigned char*>(pixels);
    ConvertPixels<false>(p, p, byteCount, Offset16(BZERO));
}
