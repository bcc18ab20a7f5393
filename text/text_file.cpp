#include "text/text_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "common/regular_file.h"
#include "screen/cp865.h"
#include "screen/transliteration.h"

namespace marlune {

namespace {

constexpr char k_dos_eof = '\x1A';
constexpr std::string_view k_byte_order_mark = "\xEF\xBB\xBF";

// Closes the descriptor on every way out.
struct file_descriptor {
    int fd;
    ~file_descriptor() {
        if (fd >= 0) close(fd);
    }
};

// Length of the UTF-8 sequence a lead byte starts (1 for ASCII and for bytes that start none).
size_t sequence_length(unsigned char lead) {
    if (lead >= 0xF0 && lead <= 0xF4) return 4;
    if (lead >= 0xE0) return lead <= 0xEF ? 3 : 1;
    if (lead >= 0xC2) return 2;
    return 1;
}

// The bytes without a multi-byte sequence that the end of a cut read has split.
std::string_view without_split_sequence(std::string_view bytes) {
    for (size_t back = 1; back <= 3 && back <= bytes.size(); ++back) {
        auto c = static_cast<unsigned char>(bytes[bytes.size() - back]);
        if ((c & 0xC0) == 0x80) continue;  // a continuation byte: look further back
        if (sequence_length(c) > back) bytes.remove_suffix(back);
        break;
    }
    return bytes;
}

bool has_byte_beyond_ascii(std::string_view bytes) {
    return std::any_of(bytes.begin(), bytes.end(),
                       [](char c) { return static_cast<unsigned char>(c) > 0x7F; });
}

// A text judged UTF-8 in code page 865, what the code page lacks transliterated.
std::string utf8_to_cp865_lenient(std::string_view text) {
    if (text.substr(0, k_byte_order_mark.size()) == k_byte_order_mark)
        text.remove_prefix(k_byte_order_mark.size());
    std::string out;
    utf8_to_cp865_transliterated(text, &out);
    return out;
}

// CR LF becomes LF; a lone CR stays.
std::string with_dos_line_ends(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (size_t k = 0; k < text.size(); ++k) {
        if (text[k] == '\r' && k + 1 < text.size() && text[k + 1] == '\n') continue;
        out += text[k];
    }
    return out;
}

}  // namespace

text_file_content decode_text_file(std::string_view raw, bool cut) {
    text_file_content out;
    size_t eof = raw.find(k_dos_eof);
    if (eof != std::string_view::npos) {
        raw = raw.substr(0, eof);
        cut = false;  // the file ends at the mark; what follows it is not text
    }
    std::string_view judged = cut ? without_split_sequence(raw) : raw;
    out.from_utf8 = has_byte_beyond_ascii(judged) && is_valid_utf8(judged);
    out.text =
        out.from_utf8 ? with_dos_line_ends(utf8_to_cp865_lenient(judged)) : with_dos_line_ends(raw);
    out.cut = cut;
    return out;
}

text_file_status read_text_file(const std::string& path, size_t max_bytes, text_file_content& out) {
    out = text_file_content{};
    file_descriptor file{open_regular_file(path, O_RDONLY)};
    if (file.fd < 0) {
        return errno == k_not_regular_file ? text_file_status::not_a_file
                                           : text_file_status::cannot_open;
    }

    std::string raw;
    raw.resize(max_bytes + 1);  // one byte more tells whether the file goes on
    size_t have = 0;
    while (have < raw.size()) {
        ssize_t got = read(file.fd, raw.data() + have, raw.size() - have);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return text_file_status::read_failed;
        if (got == 0) break;
        have += static_cast<size_t>(got);
    }
    bool cut = have > max_bytes;
    raw.resize(cut ? max_bytes : have);
    out = decode_text_file(raw, cut);
    out.longer = cut;
    return text_file_status::ok;
}

text_pieces_status text_pieces(std::string_view text, std::string& stored) {
    stored.clear();
    size_t count = 0;
    while (!text.empty()) {
        size_t line_end = text.find('\n');
        size_t length = line_end == std::string_view::npos ? text.size() : line_end + 1;
        std::string_view piece = text.substr(0, std::min(length, k_text_piece));
        text.remove_prefix(piece.size());
        std::string_view kept = piece.size() <= 2 ? std::string_view(" \r\n") : piece;
        count += kept.size();
        stored += kept;
        if (count >= k_text_file_limit) return text_pieces_status::too_big;
    }
    return text_pieces_status::ok;
}

text_pieces_status read_text_pieces(const std::string& path, std::string& stored, bool& from_utf8) {
    // A UTF-8 character takes at most 4 bytes for the one character it gives.
    constexpr size_t raw_limit = 4 * k_text_file_limit + 4;
    text_file_content content;
    if (read_text_file(path, raw_limit, content) != text_file_status::ok)
        return text_pieces_status::cannot_open;
    from_utf8 = content.from_utf8;
    // A file longer than any text that fits is too big, even when an early
    // end-of-file byte (as random bytes hold) would leave little text of it.
    if (content.longer) return text_pieces_status::too_big;
    return text_pieces(content.text, stored);
}

}  // namespace marlune
