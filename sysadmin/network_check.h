// The check of the network dialog's three address fields, run on every
// change of one of them. No toolkit: the dialog hands in the text.
#pragma once

#include <string>

enum class AddressField { ip = 0, netmask = 1, gateway = 2 };

// The last valid text of each field (the dialog's ip, netmask, gw buffers);
// "" while a field has none.
struct NetworkTexts {
    std::string ip, netmask, gateway;
    std::string &of(AddressField field);
};

// Checks the text typed into one field. A valid text (four dot-separated
// numbers of digits only with no leading zero ("0" itself is a number), the
// first 1 to 255, the others 0 to 255, the fourth not 0 for the
// address and the gateway, at most 15 characters) is stored into its field
// of texts. Returns whether Apply is to be enabled: the text is valid, all
// three fields hold valid texts, the address and the gateway differ in their
// last number, and the gateway lies in the address's subnet.
bool check_address_entry(const std::string &text, AddressField field, NetworkTexts &texts);

// Whether the text is a valid text for the field (the first part of the
// check alone).
bool address_text_valid(const std::string &text, AddressField field);
