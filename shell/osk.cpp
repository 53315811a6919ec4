/*
 * Runs the on-screen keypad, which edits a string of its own and writes it to an entry only on OK.
 * A release on an entry reaches osk_handler, which sets the mode, gets a fresh or reused keypad
 * from gtk_osk_new and has gtk_osk_set_target attach the entry and show the window. Every key then
 * arrives in osk_clicked, which changes the value and redraws it through osk_update, or closes the
 * window. There is one keypad at a time, in ms_osk, and destroying its window frees the record, so
 * nothing may use the record after gtk_osk_destroy.
 */
#include "shell/osk.h"
#include "shell/osk_glade.h"
#include "shell/ui.h"

#include <cstring>

// Null whenever no keypad window exists; osk_window_destroyed resets it.
osk *ms_osk = nullptr;
// The mode. TRUE is free mode: the text starts empty and takes digits and points without limit.
// FALSE is number mode: it starts at "0" and takes one point and a limited length.
gboolean can_duplicated = FALSE;

namespace {

// The longest number the number mode keeps, in characters.
constexpr gint kMaxNumberLength = 15;
// How far below the finger the window opens, so the finger does not hide it.
constexpr gint kBelowPointer = 24;

// The names must match the button ids in the layout. The AUTO key is not listed because
// show_auto_row creates it on demand.
const struct {
    const char *name;
    int code;
} kKeys[] = {
    {"bt_0", '0'}, {"bt_1", '1'}, {"bt_2", '2'}, {"bt_3", '3'}, {"bt_4", '4'},
    {"bt_5", '5'}, {"bt_6", '6'}, {"bt_7", '7'}, {"bt_8", '8'}, {"bt_9", '9'},
    {"bt_dot", '.'}, {"bt_ok", OSK_KEY_OK}, {"bt_ac", OSK_KEY_AC}, {"bt_can", OSK_KEY_CANCEL},
};

bool is_digit(int key) { return key >= '0' && key <= '9'; }

// The AUTO row: for which entry, what it runs, and how tall it is (a key
// a finger touches is at least 40 px high).
GtkWidget *auto_key_entry = nullptr;
void (*auto_key_run)() = nullptr;
constexpr gint kAutoRowHeight = 40;
constexpr gint kKeypadWidth = 250, kKeypadHeight = 250;

// Walks window, frame, box and takes the table among the box's children. The builder is gone by
// the time this runs, so the ids cannot be asked for. A layout nested differently gives null, and
// then no AUTO row is shown.
GtkWidget *keypad_table(osk *rec)
{
    GtkWidget *found = nullptr;
    GtkWidget *frame = gtk_bin_get_child(GTK_BIN(rec->osk_window));
    GtkWidget *box = frame != nullptr ? gtk_bin_get_child(GTK_BIN(frame)) : nullptr;
    if (box == nullptr)
        return nullptr;
    GList *children = gtk_container_get_children(GTK_CONTAINER(box));
    for (GList *c = children; c != nullptr; c = c->next)
        if (GTK_IS_TABLE(c->data))
            found = GTK_WIDGET(c->data);
    g_list_free(children);
    return found;
}

// The button is looked up by name each time instead of being stored, so no pointer to it can
// outlive it.
GtkWidget *auto_button(osk *rec)
{
    GtkWidget *table = keypad_table(rec);
    if (table == nullptr)
        return nullptr;
    GtkWidget *found = nullptr;
    GList *children = gtk_container_get_children(GTK_CONTAINER(table));
    for (GList *c = children; c != nullptr; c = c->next) {
        const char *name = gtk_widget_get_name(GTK_WIDGET(c->data));
        if (name != nullptr && std::strcmp(name, "bt_auto") == 0)
            found = GTK_WIDGET(c->data);
    }
    g_list_free(children);
    return found;
}

// The row is there exactly while the keypad is the exposure entry's; the
// window grows by it.
void show_auto_row(osk *rec, bool wanted)
{
    GtkWidget *table = keypad_table(rec);
    GtkWidget *button = auto_button(rec);
    if (table == nullptr || (button != nullptr) == wanted)
        return;
    if (wanted) {
        // The AUTO button takes all four columns of a fifth row, from row edge 4 to 5.
        gtk_table_resize(GTK_TABLE(table), 5, 4);
        button = gtk_button_new();
        gtk_widget_set_name(button, "bt_auto");
        GtkWidget *label = gtk_label_new(nullptr);
        gtk_label_set_markup(GTK_LABEL(label), "<span font_desc=\"10\" foreground=\"darkgreen\"><b>AUTO</b></span>");
        gtk_container_add(GTK_CONTAINER(button), label);
        gtk_widget_set_size_request(button, -1, kAutoRowHeight);
        gtk_table_attach(GTK_TABLE(table), button, 0, 4, 4, 5, GtkAttachOptions(GTK_EXPAND | GTK_FILL),
                         GTK_FILL, 0, 0);
        g_signal_connect(button, "clicked", G_CALLBACK(osk_clicked), GINT_TO_POINTER(OSK_KEY_AUTO));
    } else {
        // Destroyed before the resize, because a GtkTable does not shrink below a row that still
        // has a child.
        gtk_widget_destroy(button);
        gtk_table_resize(GTK_TABLE(table), 4, 4);
    }
    // 250 px without the row, 290 with it. gtk_osk_set_target reads the window size after this, so
    // its screen limits count the row.
    const gint height = kKeypadHeight + (wanted ? kAutoRowHeight : 0);
    gtk_window_set_default_size(GTK_WINDOW(rec->osk_window), kKeypadWidth, height);
    gtk_window_resize(GTK_WINDOW(rec->osk_window), kKeypadWidth, height);
}

void set_target(osk *rec, GtkWidget *widget)
{
    // The entry may go away with its dialog while the keypad is still up;
    // OK must then write nowhere rather than into a freed widget.
    if (rec->target_widget != nullptr)
        g_object_remove_weak_pointer(G_OBJECT(rec->target_widget), reinterpret_cast<gpointer *>(&rec->target_widget));
    // The weak pointer is registered on the address of this field. The old entry must be
    // unregistered first, or its end would clear the field while it holds the new one.
    rec->target_widget = widget;
    if (widget != nullptr)
        g_object_add_weak_pointer(G_OBJECT(widget), reinterpret_cast<gpointer *>(&rec->target_widget));
}

// The record lives exactly as long as its window, however the window goes
// (OK, CANCEL, or the window manager closing it), so nothing is left
// pointing at a dead window and the next release builds a fresh one.
void osk_window_destroyed(GtkWidget *window, gpointer data)
{
    osk *rec = static_cast<osk *>(data);
    if (ms_osk == rec)
        ms_osk = nullptr;
    // Detaches the entry before the record is freed; otherwise the entry's end would write null
    // into freed memory.
    set_target(rec, nullptr);
    delete rec;
}

// Returns null, after logging, when the layout does not parse or lacks its window or label; a
// missing key is only logged and the keypad works without it.
osk *build_keypad()
{
    GtkBuilder *builder = gtk_builder_new();
    GError *error = nullptr;
    if (gtk_builder_add_from_string(builder, osk_glade, -1, &error) == 0) {
        g_critical("keypad layout: %s", error->message);
        g_error_free(error);
        g_object_unref(builder);
        return nullptr;
    }
    GObject *window = gtk_builder_get_object(builder, "window1");
    GObject *label = gtk_builder_get_object(builder, "lb_input");
    if (!GTK_IS_WINDOW(window) || !GTK_IS_LABEL(label)) {
        g_critical("keypad layout: no window1 or lb_input");
        // The toolkit holds its own reference to a top-level window, so releasing the builder
        // would not remove it.
        if (GTK_IS_WIDGET(window))
            gtk_widget_destroy(GTK_WIDGET(window));
        g_object_unref(builder);
        return nullptr;
    }

    // The braces zero the pointers; set_target relies on target_widget being null the first time.
    osk *rec = new osk{};
    rec->osk_window = GTK_WIDGET(window);
    rec->temp_value = GTK_WIDGET(label);

    gtk_window_set_modal(GTK_WINDOW(window), TRUE);
    gtk_window_move(GTK_WINDOW(window), 0, 399);
    gtk_window_set_default_size(GTK_WINDOW(window), kKeypadWidth, kKeypadHeight);
    set_widget_background(rec->osk_window, "#FFD000");

    for (const auto &key : kKeys) {
        GObject *button = gtk_builder_get_object(builder, key.name);
        if (!GTK_IS_BUTTON(button)) {
            g_critical("keypad layout: no button %s", key.name);
            continue;
        }
        g_signal_connect(button, "clicked", G_CALLBACK(osk_clicked), GINT_TO_POINTER(key.code));
        gtk_widget_show(GTK_WIDGET(button));
    }
    // From here the window's end frees the record.
    g_signal_connect(window, "destroy", G_CALLBACK(osk_window_destroyed), rec);

    // The toolkit owns the top-level window; the builder is only needed
    // to find the pieces.
    g_object_unref(builder);
    return rec;
}

GtkWidget *find_named(GtkWidget *widget, const char *name)
{
    const char *own = gtk_buildable_get_name(GTK_BUILDABLE(widget));
    if (own != nullptr && std::strcmp(own, name) == 0)
        return widget;
    if (!GTK_IS_CONTAINER(widget))
        return nullptr;
    struct Search {
        const char *name;
        GtkWidget *found;
    } search = {name, nullptr};
    // The walk cannot be stopped early, so once a match is found the remaining children are
    // skipped by the test on found.
    gtk_container_forall(
        GTK_CONTAINER(widget),
        [](GtkWidget *child, gpointer data) {
            auto *s = static_cast<Search *>(data);
            if (s->found == nullptr)
                s->found = find_named(child, s->name);
        },
        &search);
    return search.found;
}

} // namespace

gboolean osk_handler(GtkWidget *widget, GdkEventButton *event, gpointer data)
{
    // Set before gtk_osk_new, which picks the starting text by it.
    can_duplicated = GPOINTER_TO_INT(data) == OSK_FREE_MODE;
    if (gtk_osk_new() != nullptr)
        gtk_osk_set_target(widget);
    // Let the entry finish its own release handling (it tracks the pressed
    // button to end a selection).
    return FALSE;
}

osk *gtk_osk_new()
{
    if (ms_osk == nullptr) {
        ms_osk = build_keypad();
        if (ms_osk == nullptr)
            return nullptr;
    }
    // A keypad that is still open is reused, and whatever was typed in it is dropped.
    ms_osk->value = can_duplicated ? "" : "0";
    // In number mode pos is the index of the last character, so the length is pos + 1; in free
    // mode it counts the characters typed.
    ms_osk->pos = 0;
    osk_update();
    return ms_osk;
}

void gtk_osk_set_target(GtkWidget *widget)
{
    g_return_if_fail(ms_osk != nullptr);
    set_target(ms_osk, widget);
    // Done before the window is measured, since the row changes its height.
    show_auto_row(ms_osk, widget != nullptr && widget == auto_key_entry && auto_key_run != nullptr);

    GtkWindow *window = GTK_WINDOW(ms_osk->osk_window);
    gint width = 0, height = 0;
    gtk_window_get_size(window, &width, &height);
    GdkScreen *screen = gtk_widget_get_screen(ms_osk->osk_window);
    const gint screen_width = gdk_screen_get_width(screen);
    const gint screen_height = gdk_screen_get_height(screen);

    gint x = 0, y = 0;
    gdk_display_get_pointer(gdk_screen_get_display(screen), nullptr, &x, &y, nullptr);
    y += kBelowPointer;
    // Keeps the window on the screen. On 800 x 600 with a 250 x 290 window, a touch at 700, 400
    // gives 700, 424 and then 550, 310.
    if (x > screen_width - width)
        x = screen_width - width;
    if (y > screen_height - height)
        y = screen_height - height;
    // Kept because osk_clicked moves the window back here after each edit.
    ms_osk->x = x;
    ms_osk->y = y;

    gtk_window_move(window, x, y);
    gtk_widget_show_all(ms_osk->osk_window);
}

void osk_update()
{
    if (ms_osk == nullptr)
        return;
    gchar *markup;
    const std::string &value = ms_osk->value;
    // For "12" pos is 1: the head is "1" and the "2" is underlined.
    if (!can_duplicated && static_cast<size_t>(ms_osk->pos) < value.size()) {
        // The character just typed is underlined.
        const std::string head = value.substr(0, ms_osk->pos);
        markup = g_markup_printf_escaped("<span font_desc=\"14\"><b>%s<u>%c</u></b></span>", head.c_str(),
                                         value[ms_osk->pos]);
    } else {
        markup = g_markup_printf_escaped("<span font_desc=\"14\"><b>%s</b></span>", value.c_str());
    }
    gtk_label_set_markup(GTK_LABEL(ms_osk->temp_value), markup);
    g_free(markup);
}

void osk_ac()
{
    if (ms_osk == nullptr)
        return;
    ms_osk->value = can_duplicated ? "" : "0";
    ms_osk->pos = 0;
    osk_update();
}

void osk_clicked(GtkButton *button, gpointer data)
{
    if (ms_osk == nullptr)
        return;
    const int key = GPOINTER_TO_INT(data);

    if (key == OSK_KEY_CANCEL) {
        osk_ac();
        gtk_osk_destroy();
        return;
    }
    if (key == OSK_KEY_OK) {
        // A copy, as osk_ac clears the value and gtk_osk_destroy frees the record before this
        // branch ends.
        std::string text = ms_osk->value;
        const size_t pos = static_cast<size_t>(ms_osk->pos);
        // A point left at the end is dropped, so "12." is written as "12".
        if (!can_duplicated && pos < text.size() && text[pos] == '.')
            text.erase(pos, 1);
        GtkWidget *target = ms_osk->target_widget;
        // Setting the text emits the entry's "changed" signal, which is how the new value takes
        // effect. The target is null if the entry has gone meanwhile.
        if (target != nullptr && GTK_IS_ENTRY(target))
            gtk_entry_set_text(GTK_ENTRY(target), text.c_str());
        osk_ac();
        gtk_osk_destroy();
        // Lets the window disappear from the screen before returning. Handlers run in here, so
        // ms_osk may have changed afterwards.
        while (gtk_events_pending())
            gtk_main_iteration();
        return;
    }

    if (key == OSK_KEY_AUTO) {
        // Read before the event loop below, whose handlers could register another action. The
        // keypad is closed first, and the entry's text is left as it was.
        void (*run)() = auto_key_run;
        osk_ac();
        gtk_osk_destroy();
        while (gtk_events_pending())
            gtk_main_iteration();
        if (run != nullptr)
            run();
        return;
    }

    if (key == OSK_KEY_AC) {
        osk_ac();
    } else if (is_digit(key) || key == '.') {
        std::string &value = ms_osk->value;
        if (can_duplicated) {
            value += static_cast<char>(key);
            ms_osk->pos++;
        } else if (ms_osk->pos == 0 && is_digit(key) && !value.empty() && value[0] == '0') {
            // The leading zero is replaced, not extended: "0" then 5 gives "5", with pos still 0.
            // A point does not come here, so "0" becomes "0.".
            value[0] = static_cast<char>(key);
        } else if ((is_digit(key) || value.find('.') == std::string::npos) &&
                   ms_osk->pos <= kMaxNumberLength - 2) {
            // A second point is refused. The last pos that passes is 13, which becomes 14, the
            // index of the 15th character.
            value += static_cast<char>(key);
            ms_osk->pos++;
        }
        osk_update();
    } else {
        return;
    }
    // Keep the window where it was opened, whatever the window manager did
    // with it meanwhile.
    gtk_window_move(GTK_WINDOW(ms_osk->osk_window), ms_osk->x, ms_osk->y);
}

// The "destroy" handler runs within the call, so ms_osk is already null on return.
void gtk_osk_destroy()
{
    if (ms_osk == nullptr)
        return;
    // The "destroy" handler frees the record and forgets it.
    gtk_widget_destroy(ms_osk->osk_window);
}

// Null when no keypad is open or no widget has that name.
GtkWidget *osk_button(const char *name)
{
    if (ms_osk == nullptr || name == nullptr)
        return nullptr;
    if (std::strcmp(name, "bt_auto") == 0)
        return auto_button(ms_osk);
    return find_named(ms_osk->osk_window, name);
}

void osk_set_auto_key(GtkWidget *entry, void (*run)())
{
    // The entry is only compared with the keypad's target, never used as a widget here. A change
    // shows at the next gtk_osk_set_target; a null action means no AUTO row.
    auto_key_entry = entry;
    auto_key_run = run;
}
