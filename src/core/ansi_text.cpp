/*
 * Cuts double-byte text apart by means of one scan, findAnsi, which moves a whole character per
 * step. The other functions copy what lies between its matches and go on right behind each match.
 * That spot is a character start only when the needle consists of whole characters.
 */
#include "core/ansi_text.h"

namespace core {

std::size_t findAnsi(std::string_view text, std::string_view needle, const LeadBytes& lead, std::size_t from) {
    if (needle.empty()) return std::string_view::npos;
    // The bound also ends the loop at once when `from` lies past the end.
    for (std::size_t at = from; at + needle.size() <= text.size(); at += lead.charSize(text, at)) {
        if (text.substr(at, needle.size()) == needle) return at;
    }
    return std::string_view::npos;
}

std::string removeAllAnsi(std::string_view text, std::string_view piece, const LeadBytes& lead) {
    std::string out;
    std::size_t kept = 0;
    for (std::size_t at = findAnsi(text, piece, lead); at != std::string_view::npos;
         at = findAnsi(text, piece, lead, kept)) {
        out += text.substr(kept, at - kept);
        kept = at + piece.size();
    }
    out += text.substr(kept);
    return out;
}

std::string TextBetween(std::string_view text, std::string_view start, std::string_view end, const LeadBytes& lead) {
    std::size_t found = findAnsi(text, start, lead);
    // Not found counts as position 0 of a text counted from 1, so the tail begins at the
    // start mark's length less one.
    std::size_t from = found == std::string_view::npos ? (start.empty() ? 0 : start.size() - 1) : found + start.size();
    std::string_view tail = from < text.size() ? text.substr(from) : std::string_view();
    std::size_t length = findAnsi(tail, end, lead);
    return length == std::string_view::npos ? std::string() : std::string(tail.substr(0, length));
}

std::vector<std::string> SplitString(std::string_view text, std::string_view separator, const LeadBytes& lead) {
    std::vector<std::string> pieces;
    // Without this, the last emplace_back would give one empty piece.
    if (text.empty()) return pieces;
    std::size_t begin = 0;
    for (std::size_t at = findAnsi(text, separator, lead); at != std::string_view::npos;
         at = findAnsi(text, separator, lead, begin)) {
        pieces.emplace_back(text.substr(begin, at - begin));
        begin = at + separator.size();
    }
    // For "a,b," `begin` is 4, the text's size, where substr is still valid and gives the empty
    // last piece.
    pieces.emplace_back(text.substr(begin));
    return pieces;
}

}  // namespace core
