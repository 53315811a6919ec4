#include "sysadmin/network_check.h"

#include <array>
#include <cstdlib>
#include <optional>
#include <vector>

namespace {

// Longer texts (leading zeros) would not fit the 16-character buffers the
// texts are kept in.
constexpr size_t kLongestAddress = 15;

std::vector<std::string> split_at_dots(const std::string &text)
{
    std::vector<std::string> pieces(1);
    for (char c : text) {
        if (c == '.')
            pieces.emplace_back();
        else
            pieces.back() += c;
    }
    return pieces;
}

// A piece is a run of digits and nothing else: the text goes into the
// interfaces file, where anything after the number would be read as more of
// the configuration. No leading zero either: the system's address parser
// reads "010" as octal (8) and "08" not at all, so the cabinet would come
// up on another address or none.
std::optional<unsigned long> piece_number(const std::string &piece)
{
    if (piece.empty() || piece.find_first_not_of("0123456789") != std::string::npos)
        return std::nullopt;
    if (piece.size() > 1 && piece[0] == '0')
        return std::nullopt;
    // Beyond 255 anyway; kept short so the conversion cannot overflow.
    if (piece.size() > 9)
        return 256;
    return std::strtoul(piece.c_str(), nullptr, 10);
}

std::optional<std::array<unsigned long, 4>> address_numbers(const std::string &text, AddressField field)
{
    if (text.size() > kLongestAddress)
        return std::nullopt;
    const std::vector<std::string> pieces = split_at_dots(text);
    if (pieces.size() != 4)
        return std::nullopt;
    std::array<unsigned long, 4> n{};
    for (size_t i = 0; i < 4; ++i) {
        const std::optional<unsigned long> v = piece_number(pieces[i]);
        if (!v || *v > 255)
            return std::nullopt;
        n[i] = *v;
    }
    if (n[0] < 1)
        return std::nullopt;
    if (field != AddressField::netmask && n[3] == 0)
        return std::nullopt;
    return n;
}

} // namespace

std::string &NetworkTexts::of(AddressField field)
{
    switch (field) {
    case AddressField::ip:
        return ip;
    case AddressField::netmask:
        return netmask;
    default:
        return gateway;
    }
}

bool check_address_entry(const std::string &text, AddressField field, NetworkTexts &texts)
{
    if (!address_numbers(text, field))
        return false;
    texts.of(field) = text;

    const auto ip = address_numbers(texts.ip, AddressField::ip);
    const auto netmask = address_numbers(texts.netmask, AddressField::netmask);
    const auto gateway = address_numbers(texts.gateway, AddressField::gateway);
    // A field that opened empty has nothing to compare with yet.
    if (!ip || !netmask || !gateway)
        return false;
    if ((*ip)[3] == (*gateway)[3])
        return false;
    for (size_t i = 0; i < 4; ++i)
        if (((*netmask)[i] & ((*ip)[i] ^ (*gateway)[i])) != 0)
            return false;
    return true;
}

bool address_text_valid(const std::string &text, AddressField field) { return address_numbers(text, field).has_value(); }
