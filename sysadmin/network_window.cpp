#include "sysadmin/network_window.h"

#include "shell/osk.h"
#include "shell/ui.h"
#include "sysadmin/interfaces_file.h"
#include "sysadmin/ip_utils.h"
#include "sysadmin/network_check.h"

#include <cstring>
#include <string>

char hwaddr[21];
char ip[16], netmask[16], gw[16];
GtkWidget *tcpip_dlg = nullptr;
GtkWidget *en_hwaddr = nullptr, *en_ip = nullptr, *en_netmask = nullptr, *en_gw = nullptr;

const char *const kNetworkNotStoredMarkup =
    "<span foreground=\"white\">The network settings could not be stored !\nThe interface keeps its old settings.</span>";

namespace {

const char kMaintenanceBackground[] = "#00BBBB";

NetworkTexts texts;

GtkWidget *apply_button = nullptr;

// Both tables follow the numbering of AddressField, which is also the handler's data. The entries
// are held by the address of their pointers because each opening creates new widgets.
GtkWidget **address_entries[] = {&en_ip, &en_netmask, &en_gw};
char *const address_buffers[] = {ip, netmask, gw};

void keep_in_buffer(char *buffer, const std::string &text)
{
    // Valid texts are at most 15 characters.
    std::strncpy(buffer, text.c_str(), 15);
    // strncpy writes no terminator when the text fills all 15 places.
    buffer[15] = '\0';
}

// What Apply writes is what the entries show, so each must show its last
// valid text: a field left holding an invalid text keeps Apply off even
// when another field's change passes the check.
bool entries_show_valid_texts()
{
    for (int i = 0; i < 3; ++i) {
        const AddressField field = static_cast<AddressField>(i);
        const char *shown = gtk_entry_get_text(GTK_ENTRY(*address_entries[i]));
        if (texts.of(field) != shown || !address_text_valid(shown, field))
            return false;
    }
    return true;
}

GtkWidget *add_row(GtkWidget *content, const char *label, GtkWidget *entry)
{
    GtkWidget *row = gtk_hbox_new(FALSE, 10);
    gtk_box_pack_start(GTK_BOX(row), gtk_label_new(label), FALSE, FALSE, 0);
    gtk_box_pack_end(GTK_BOX(row), entry, FALSE, FALSE, 0);
    gtk_box_pack_start(GTK_BOX(content), row, FALSE, FALSE, 10);
    return entry;
}

GtkWidget *address_entry(const char *text)
{
    GtkWidget *entry = gtk_entry_new();
    gtk_entry_set_text(GTK_ENTRY(entry), text);
    // Typed on the keypad only.
    gtk_editable_set_editable(GTK_EDITABLE(entry), FALSE);
    g_signal_connect(entry, "button-release-event", G_CALLBACK(osk_handler), GINT_TO_POINTER(OSK_FREE_MODE));
    return entry;
}

void read_live_configuration()
{
    // The lookups leave a buffer untouched when they find nothing, so without this a text from an
    // earlier opening would reappear as a live setting.
    ip[0] = netmask[0] = gw[0] = '\0';
    get_hwaddr(hwaddr, kNetworkInterface);
    searchIP(ip, sizeof ip);
    searchNetmask(netmask, sizeof netmask);
    get_gatewayip(gw, sizeof gw);
    texts = NetworkTexts{ip, netmask, gw};
}

// TRUE once the file is written and the interface restarted; FALSE, after
// the operator was told, when the file could not be written.
bool apply()
{
    const std::string new_ip = gtk_entry_get_text(GTK_ENTRY(en_ip));
    const std::string new_netmask = gtk_entry_get_text(GTK_ENTRY(en_netmask));
    const std::string new_gw = gtk_entry_get_text(GTK_ENTRY(en_gw));
    set_root_cursor(GDK_WATCH);
    const bool stored = write_interfaces_file(new_ip, new_netmask, new_gw);
    // Restarted on a file that was not written, the interface would come up
    // with the old settings anyway; the operator is told instead.
    if (stored)
        restart_network_interface();
    set_root_cursor(GDK_LEFT_PTR);
    if (!stored)
        run_red_message(GTK_BUTTONS_OK, kNetworkNotStoredMarkup);
    return stored;
}

} // namespace

void entry_ip_changed(GtkEditable *editable, gpointer data)
{
    const int which = GPOINTER_TO_INT(data);
    if (which < 0 || which > 2 || apply_button == nullptr)
        return;
    const AddressField field = static_cast<AddressField>(which);
    const std::string text = gtk_entry_get_text(GTK_ENTRY(editable));
    bool enabled = check_address_entry(text, field, texts);
    // After an invalid text this copies the previous valid one again, so the buffer never takes a
    // half-typed address.
    keep_in_buffer(address_buffers[which], texts.of(field));
    enabled = enabled && entries_show_valid_texts();
    gtk_widget_set_sensitive(apply_button, enabled);
}

void run_tcpip_dlg()
{
    read_live_configuration();

    tcpip_dlg = gtk_dialog_new_with_buttons("Network Settings", nullptr, GTK_DIALOG_MODAL, GTK_STOCK_APPLY,
                                            GTK_RESPONSE_ACCEPT, GTK_STOCK_CANCEL, GTK_RESPONSE_CANCEL, nullptr);
    gtk_window_set_position(GTK_WINDOW(tcpip_dlg), GTK_WIN_POS_CENTER_ALWAYS);
    set_widget_background(tcpip_dlg, kMaintenanceBackground);
    GtkWidget *content = GTK_DIALOG(tcpip_dlg)->vbox;

    en_hwaddr = gtk_entry_new();
    gtk_entry_set_text(GTK_ENTRY(en_hwaddr), hwaddr);
    gtk_editable_set_editable(GTK_EDITABLE(en_hwaddr), FALSE);
    gtk_widget_set_sensitive(en_hwaddr, FALSE);
    add_row(content, "MAC address:", en_hwaddr);
    en_ip = add_row(content, "IP address:", address_entry(ip));
    en_netmask = add_row(content, "Netmask:", address_entry(netmask));
    en_gw = add_row(content, "Gateway IP:", address_entry(gw));

    apply_button = gtk_dialog_get_widget_for_response(GTK_DIALOG(tcpip_dlg), GTK_RESPONSE_ACCEPT);
    // A field that opened empty (no address, netmask or default route on
    // eth0) would be written as an empty line: Apply waits for all three.
    gtk_widget_set_sensitive(apply_button, entries_show_valid_texts());
    for (int i = 0; i < 3; ++i)
        g_signal_connect(*address_entries[i], "changed", G_CALLBACK(entry_ip_changed), GINT_TO_POINTER(i));

    gtk_widget_show_all(tcpip_dlg);
    // A failed Apply leaves the dialog open on what was typed, to try again
    // or cancel: the addresses are not typed twice.
    for (;;) {
        const gint response = gtk_dialog_run(GTK_DIALOG(tcpip_dlg));
        if (response != GTK_RESPONSE_ACCEPT || !gtk_widget_is_sensitive(apply_button) || apply())
            break;
    }
    gtk_widget_destroy(tcpip_dlg);
    tcpip_dlg = nullptr;
    en_hwaddr = en_ip = en_netmask = en_gw = nullptr;
    apply_button = nullptr;
}
