/*
 * Turns presses on picture keys into edits of one text entry, a press at a time. build_keyboard
 * records the target widgets and has createKeyboard connect and place the keys. A press handler
 * sets keypressFinish, shows the pressed picture, edits the entry and starts a timer; pump_button
 * ends the cycle by restoring the pictures and clearing the flag. The entry's own "changed"
 * handler updates InputCharLen, so edits here rely on that signal for the new count.
 */
#include "saving/keyboard.h"

#include <vector>

gboolean keypressFinish = FALSE;
int InputCharLen = 0;

GtkWidget *keyboard_entry = nullptr;
GtkWidget *keyboard_layout = nullptr;
GtkWidget *keyboard_confirm = nullptr;

const KeyboardVariant keyboard_variant_save = {TRUE, 128, nullptr, nullptr};

namespace {

constexpr guint kRestoreMs = 100;
constexpr guint kRestoreAfterBackMs = 90;

// The keys of the open keyboard, for restoring their pictures.
struct PlacedKey {
    GtkWidget *box;
    GtkWidget *image;
    int picture;
    const char *text;
};
std::vector<PlacedKey> placed_keys;
// A copy, so the caller's struct need not outlive the call; after_insert_data is still the
// caller's pointer and must stay valid while the keyboard is open.
KeyboardVariant variant = keyboard_variant_save;
// The pending pump_button, so that a window closed within the restore time
// does not leave it running on destroyed keys.
guint restore_source = 0;

const PlacedKey *placed_key(GtkWidget *box)
{
    for (const PlacedKey &k : placed_keys)
        if (k.box == box)
            return &k;
    return nullptr;
}

void show_picture(GtkWidget *image, int picture, gboolean down)
{
    char path[64];
    gtk_image_set_from_file(GTK_IMAGE(image), keyboard_picture_path(picture, down, path, sizeof path));
}

void show_pressed(GtkWidget *event_box)
{
    if (const PlacedKey *k = placed_key(event_box))
        show_picture(k->image, k->picture, TRUE);
}

void schedule_restore(guint ms)
{
    restore_source = gdk_threads_add_timeout(ms, pump_button, nullptr);
}

void keyboard_destroyed(GtkWidget *layout, gpointer)
{
    // build_keyboard may already have replaced this keyboard; the old layout's late "destroy" must
    // not wipe the new one's state.
    if (layout != keyboard_layout)
        return;
    if (restore_source != 0)
        g_source_remove(restore_source);
    restore_source = 0;
    placed_keys.clear();
    keyboard_entry = keyboard_layout = keyboard_confirm = nullptr;
    keypressFinish = FALSE;
}

} // namespace

const char *keyboard_picture_path(int picture, gboolean down, char *buf, gsize size)
{
    g_snprintf(buf, size, "./pict/keyboard/%s/keyboard_%02d.png", down ? "down" : "up", picture);
    return buf;
}

void build_keyboard(GtkWidget *layout, GtkWidget *entry, GtkWidget *confirm, const KeyboardVariant &v)
{
    if (keyboard_layout != nullptr)
        keyboard_destroyed(keyboard_layout, nullptr);
    keyboard_layout = layout;
    keyboard_entry = entry;
    keyboard_confirm = confirm;
    variant = v;
    keypressFinish = FALSE;
    g_signal_connect(layout, "destroy", G_CALLBACK(keyboard_destroyed), nullptr);

    for (const KeyboardKey &key : keyboard_keys) {
        if (key.text == keyboard_text_enter && !v.with_enter)
            continue;
        char path[64];
        GtkWidget *image = gtk_image_new_from_file(keyboard_picture_path(key.picture, FALSE, path, sizeof path));
        GtkWidget *box = gtk_event_box_new();
        placed_keys.push_back({box, image, key.picture, key.text});
        // The table's own pointer goes through as user data: createKeyboard compares addresses, so
        // a copy of "Back" would be connected as a character key and type "B".
        createKeyboard(box, image, const_cast<char *>(key.text), key.x, key.y);
    }
}

GtkWidget *keyboard_key_box(const char *text)
{
    for (const PlacedKey &k : placed_keys)
        if (g_strcmp0(k.text, text) == 0)
            return k.box;
    return nullptr;
}

void createKeyboard(GtkWidget *keyboard, GtkWidget *image, gpointer data, gint xPos, gint yPos)
{
    gtk_container_add(GTK_CONTAINER(keyboard), image);
    GCallback handler = G_CALLBACK(keyboardChar_press);
    if (data == keyboard_text_back)
        handler = G_CALLBACK(keyboardBack_press);
    else if (data == keyboard_text_enter)
        handler = G_CALLBACK(keyboardEnter_press);
    g_signal_connect(keyboard, "button-press-event", handler, data);
    gtk_layout_put(GTK_LAYOUT(keyboard_layout), keyboard, xPos, yPos);
}

gboolean keyboardChar_press(GtkWidget *event_box, GdkEventButton *event, gpointer data)
{
    if (!keypressFinish && keyboard_entry != nullptr) {
        keypressFinish = TRUE;
        show_pressed(event_box);
        if (InputCharLen < variant.max_chars) {
            // The insertion moves position past the new character, and its "changed" signal
            // updates InputCharLen meanwhile, hence the local copy. With "AB" in the entry, C goes
            // in at 2 and position becomes 3.
            gint position = InputCharLen;
            gtk_editable_insert_text(GTK_EDITABLE(keyboard_entry), static_cast<const char *>(data), 1, &position);
            gtk_editable_set_position(GTK_EDITABLE(keyboard_entry), position);
            if (variant.after_insert != nullptr)
                variant.after_insert(GTK_EDITABLE(keyboard_entry), variant.after_insert_data);
        }
        schedule_restore(kRestoreMs);
    }
    // Reached for a dropped press too. With after_insert set, the confirm button is left to that
    // callback.
    if (variant.after_insert == nullptr && InputCharLen > 0 && keyboard_confirm != nullptr)
        gtk_widget_set_sensitive(keyboard_confirm, TRUE);
    return TRUE;
}

gboolean keyboardBack_press(GtkWidget *event_box, GdkEventButton *event, gpointer data)
{
    if (keypressFinish || keyboard_entry == nullptr)
        return TRUE;
    keypressFinish = TRUE;
    show_pressed(event_box);
    if (InputCharLen > 0) {
        --InputCharLen;
        const gchar *text = gtk_entry_get_text(GTK_ENTRY(keyboard_entry));
        // The count is in characters; a default title may hold multi-byte ones.
        const glong length = g_utf8_strlen(text, -1);
        // Stops the offset walk at the end of the text if the count is ahead of it. For "éA",
        // InputCharLen drops from 2 to 1 and keep is 1 character, which is 2 bytes.
        const glong keep = InputCharLen < length ? InputCharLen : length;
        gchar *kept = g_strndup(text, g_utf8_offset_to_pointer(text, keep) - text);
        gtk_entry_set_text(GTK_ENTRY(keyboard_entry), kept);
        g_free(kept);
    }
    schedule_restore(kRestoreAfterBackMs);
    return TRUE;
}

gboolean keyboardEnter_press(GtkWidget *event_box, GdkEventButton *event, gpointer data)
{
    // Enter gives the picture feedback alone; the entry and the confirm button are untouched.
    if (!keypressFinish && keyboard_entry != nullptr) {
        keypressFinish = TRUE;
        show_pressed(event_box);
        schedule_restore(kRestoreMs);
    }
    return TRUE;
}

gboolean pump_button(gpointer data)
{
    // Returning FALSE ends this source, so its id is dropped first and keyboard_destroyed cannot
    // try to remove it again.
    restore_source = 0;
    for (const PlacedKey &k : placed_keys)
        show_picture(k.image, k.picture, FALSE);
    keypressFinish = FALSE;
    return FALSE;
}
