/*
 * Keeps the channel panels in an array sorted by name, in step with the tabs of the base class.
 * Channel text comes in through display_tilde_text, which finds or makes the panels, adds the text
 * to the channel and to "(all)", and marks their tabs unless current; refresh_dirty repaints the
 * changed displays as a separate step. The placeholder panel is held outside the array, so code
 * that walks the channels has to treat it separately.
 */
#include "widgets/krel_channel_window.h"

#include <cstdio>
#include <cstring>

#include "runtime/log_quote.h"
#include "runtime/logfile.h"
#include "runtime/report.h"

namespace {

constexpr const char *all_name = "(all)";
constexpr int tooltip_size = 200;

// The name as a tab stores it: its first 39 characters, cut without a report (the tab
// reports its own cut once, when it is made).
void channel_key(const char *name, char (&key)[krel_tabbed_window_single_panel::name_size]) {
  size_t n = strnlen(name, sizeof key - 1);
  memcpy(key, name, n);
  key[n] = 0;
}

}  // namespace

krel_channel_window_panel::krel_channel_window_panel(krel_tabbed_window *window, const char *channel_name, int tab_page)
    : krel_tabbed_window_single_panel(window, channel_name, tab_page), display(nullptr) {
  // Here name is the stored, already cut name of the base class, not the constructor's argument.
  // Latin-1 gives every byte a character, so no channel name fails to convert. The display stays
  // hidden until show is called.
  display = new krel_channel_display(window->get_panel_parent(), wxID_ANY, wxString(name, wxConvISO8859_1), this);
  display->Hide();
}

krel_channel_window_panel::~krel_channel_window_panel() {
  // Deleting a child window also takes it off its parent. The parent must still exist at this
  // point, as it would otherwise have destroyed the display already.
  delete display;
}

void krel_channel_window_panel::set_size(int x, int y, int w, int h) {
  display->set_size(x, y, w, h);
  display->refresh();
}

void krel_channel_window_panel::show(int on) {
  display->Show(on != 0);
}

krel_channel_window::krel_channel_window(wxWindow *parent)
    : krel_tabbed_window(parent), placeholder_channel(nullptr), all_channel(nullptr) {
  placeholder_channel = new krel_channel_window_panel(this, "(no channel)", 1);
  krel_channel_display *display = placeholder_channel->get_display();
  display->display_text(" \n(Tabbed channel window - messages from other players will appear here.)\n");
  display->set_tooltip_text("There are no channels to display yet. When\nthere are, they will be displayed here.");
  placeholder_channel->get_tab_button()->set_tooltip_text(
      "There are no channels to display yet. When there are,\nuse the buttons here to switch between channels.");
  set_placeholder_panel(placeholder_channel);
}

krel_channel_window::~krel_channel_window() {
  // Only the references are dropped here; this destructor deletes no panel itself.
  all_channel = nullptr;
  channels.count = 0;
}

// An index outside the array gives null, which find_or_add_channel relies on when a new name sorts
// last.
krel_channel_window_panel *krel_channel_window::channel_at(int index) const {
  if (index < 0 || index >= channels.count) return nullptr;
  return static_cast<krel_channel_window_panel *>(channels.data[index]);
}

// The name must not be null, as it is measured at once; find_channel is the variant that accepts
// null. The comparison is exact, so names differing in case are different channels.
krel_channel_window_panel *krel_channel_window::lookup(const char *name) const {
  char key[krel_tabbed_window_single_panel::name_size];
  channel_key(name, key);
  for (int i = 0; i < channels.count; ++i) {
    if (strcmp(channel_at(i)->get_name(), key) == 0) return channel_at(i);
  }
  return nullptr;
}

krel_channel_window_panel *krel_channel_window::find_channel(const char *name) const {
  return name != nullptr ? lookup(name) : nullptr;
}

krel_channel_window_panel *krel_channel_window::find_or_add_channel(const char *name, int is_all) {
  if (name == nullptr || name[0] == 0) return nullptr;
  krel_channel_window_panel *found = lookup(name);
  // An existing channel is returned as it is, whatever is_all says, and even when the limit has
  // been reached.
  if (found != nullptr) return found;
  // "(all)" sits in the same array but does not use up a place: once it exists the limit is 101
  // entries, which leaves 100 for the other channels.
  if (channels.count >= max_channels + (all_channel != nullptr ? 1 : 0)) {
    if (krel_debug_level > 1)
      krel_log_printf("Warning in krel_channel_window::find_or_add_channel(), no room for channel '%s'.\n",
                      krel_log_quote(name).text);
    return nullptr;
  }

  // The panel is made before its place is known because the sorting below compares the stored, cut
  // name.
  auto *channel = new krel_channel_window_panel(this, name, current_page);
  krel_channel_display *display = channel->get_display();
  krel_tabbed_window_tab_button *tab = channel->get_tab_button();
  if (is_all) {
    tab->set_tooltip_text("Display of all channels combined.");
    display->set_tooltip_text("Display of all channels combined.");
    display->display_text(" \nTabbed display for all channels combined.");
  } else {
    char tooltip[tooltip_size];
    snprintf(tooltip, sizeof tooltip, "Tabbed display for channel '%s'.", channel->get_name());
    tab->set_tooltip_text(tooltip);
    display->set_tooltip_text(tooltip);
    display->display_text(" \nTabbed display for channel '");
    display->display_text(channel->get_name());
    display->display_text("'.");
  }

  // Byte order of the names: upper case before lower case, "(all)" before letters and
  // digits.
  int at = channels.count;
  // Stops at the first name not below the new one. Adding "chat" to "(all)", "auction", "trade"
  // gives at = 2, in front of "trade"; if no name stops the loop, the channel goes to the end.
  for (int i = 0; i < channels.count; ++i) {
    if (strcmp(channel_at(i)->get_name(), channel->get_name()) >= 0) {
      at = i;
      break;
    }
  }
  // The neighbour has to be read before the insertion, after which the same index holds the new
  // channel.
  krel_channel_window_panel *next = channel_at(at);
  if (!channels.insert_at(at, channel)) {
    delete channel;
    return nullptr;
  }
  int listed = next != nullptr ? add_tab_before(channel, next) : add_tab_after(channel, nullptr);
  if (!listed) {
    // The array entry goes before the panel is deleted, so that no later lookup meets a dangling
    // pointer.
    channels.remove_at(at);
    delete channel;
    return nullptr;
  }
  return channel;
}

void krel_channel_window::draw_attention(krel_channel_window_panel *channel) {
  // The current tab is already in view and gets no mark. The channel must not be null.
  if (channel == current_tab) return;
  channel->get_tab_button()->set_attention(1);
  channel->get_tab_button()->set_highlight(1);
}

void krel_channel_window::display_tilde_text(const char *channel, const char *text, int length) {
  // The pointer is kept after the first text and made anew after clear_tabs has reset it.
  if (all_channel == nullptr) all_channel = find_or_add_channel(all_name, 1);
  if (all_channel == nullptr) {
    if (krel_debug_level > 0)
      krel_log_printf("Error in krel_channel_window::display_tilde_text(), null 'all' channel?\n");
    return;
  }
  krel_channel_window_panel *panel = find_or_add_channel(channel, 0);
  // Null here means an empty name, a reached limit or a failed insertion; the text then still
  // appears in "(all)" below.
  if (panel != nullptr) {
    panel->get_display()->display_tilde_text(text, length);
    draw_attention(panel);
  }
  all_channel->get_display()->display_tilde_text(text, length);
  draw_attention(all_channel);
}

void krel_channel_window::refresh_dirty() {
  for (int i = 0; i < channels.count; ++i) {
    krel_channel_display *display = channel_at(i)->get_display();
    if (!display->new_text()) continue;
    display->refresh_display();
    // The flag is cleared only after the repaint, and displays without new text cost just the
    // test.
    display->clear_new_text();
  }
}

// The current tab may also be the placeholder or nothing, so it is matched against the known
// channels instead of being cast to a channel panel.
krel_channel_window_panel *krel_channel_window::current_channel() const {
  for (int i = 0; i < channels.count; ++i) {
    if (channel_at(i) == current_tab) return channel_at(i);
  }
  return nullptr;
}

krel_channel_display *krel_channel_window::current_display() const {
  krel_channel_window_panel *channel = current_channel();
  if (channel != nullptr) return channel->get_display();
  return placeholder_channel != nullptr ? placeholder_channel->get_display() : nullptr;
}

int krel_channel_window::current_is_following() const {
  krel_channel_display *display = current_display();
  return display != nullptr ? display->is_following() : 0;
}

void krel_channel_window::scroll_current(int follow) {
  krel_channel_display *display = current_display();
  if (display == nullptr) return;
  if (follow)
    display->follow_newest();
  else
    display->enter_scrollback();
}

void krel_channel_window::clear_current_selection() {
  krel_channel_display *display = current_display();
  if (display != nullptr) display->clear_selection();
}

void krel_channel_window::set_display_font(krel_font *font) {
  for (int i = 0; i < channels.count; ++i) channel_at(i)->get_display()->set_display_font(font);
  // The placeholder is not in the array and needs its own call.
  if (placeholder_channel != nullptr) placeholder_channel->get_display()->set_display_font(font);
}

void krel_channel_window::clear_tabs() {
  // Both references are reset before the base class clears its tabs, so nothing reached through
  // this class during that work can find an old channel.
  all_channel = nullptr;
  channels.count = 0;
  krel_tabbed_window::clear_tabs();
}
