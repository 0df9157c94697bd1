// Another X client that takes a resource of the client under test away, from a
// connection of its own, as a careless desktop tool or a display server that is ending
// does. It waits up to SECONDS for a window titled TITLE (its _NET_WM_NAME, or its
// WM_NAME where it has none), then, after ACTION:
//
//   destroy-window  XDestroyWindow of that window (its owner is told: DestroyNotify);
//   free-pictures   frees every RENDER picture of the client that owns it (its owner is
//                   told nothing: its next drawing through one of them is an X error),
//                   then covers and uncovers the window, so that its owner draws it again.
//
// It prints "done 0x<window id>" once the server has carried the action out and exits 0;
// 1 when no such window came (or the client had no picture), 2 on a wrong call or
// without a display or the extensions it needs.
//
//   other_x_client ACTION TITLE SECONDS

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XRes.h>
#include <X11/extensions/Xrender.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

std::string text_property(Display *display, Window window, Atom property, Atom type) {
  Atom actual_type = None;
  int format = 0;
  unsigned long count = 0, left = 0;
  unsigned char *data = nullptr;
  std::string text;
  if (XGetWindowProperty(display, window, property, 0, 1024, False, type, &actual_type, &format, &count, &left,
                         &data) == Success &&
      data && actual_type == type && format == 8)
    text.assign(reinterpret_cast<const char *>(data), count);
  if (data) XFree(data);
  return text;
}

std::string title_of(Display *display, Window window) {
  const Atom net_wm_name = XInternAtom(display, "_NET_WM_NAME", False);
  const Atom utf8 = XInternAtom(display, "UTF8_STRING", False);
  std::string title = text_property(display, window, net_wm_name, utf8);
  if (title.empty()) title = text_property(display, window, XA_WM_NAME, XA_STRING);
  return title;
}

// The window below (and with) window titled title, None when there is none.
Window find_titled(Display *display, Window window, const std::string &title) {
  if (title_of(display, window) == title) return window;
  Window root = None, parent = None, *children = nullptr;
  unsigned int count = 0;
  if (!XQueryTree(display, window, &root, &parent, &children, &count)) return None;
  Window found = None;
  for (unsigned int i = 0; i < count && found == None; i++) found = find_titled(display, children[i], title);
  if (children) XFree(children);
  return found;
}

double monotonic_seconds() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

// A window may go while the tree is walked: its errors are no fault of this program.
int ignore_error(Display *, XErrorEvent *) {
  return 0;
}

// Frees the pictures of the client that owns window -> how many.
int free_pictures_of_owner(Display *display, Window window) {
  int major = 0, minor = 0;
  if (!XResQueryVersion(display, &major, &minor) || (major == 1 && minor < 2)) {
    fprintf(stderr, "other_x_client: the X server lists no resources of a client (X-Resource 1.2)\n");
    exit(2);
  }
  const Atom picture_type = XInternAtom(display, "PICTURE", False);
  XResResourceIdSpec every{None, None};
  long count = 0;
  XResResourceSizeValue *sizes = nullptr;
  if (XResQueryResourceBytes(display, window, 1, &every, &count, &sizes) != Success) return 0;
  int freed = 0;
  for (long i = 0; i < count; i++) {
    // The resource's id and type, its bytes and its counts of references and uses.
    const auto &[id, bytes, references, uses] = sizes[i].size;
    if (id.type != picture_type) continue;
    XRenderFreePicture(display, id.resource);
    freed++;
  }
  XResResourceSizeValuesDestroy(count, sizes);
  return freed;
}

// A window of this client's over the whole screen, shown and taken away again: the
// windows under it are exposed.
void cover_and_uncover(Display *display) {
  const int screen = DefaultScreen(display);
  XSetWindowAttributes attributes{};
  attributes.override_redirect = True;
  const Window cover = XCreateWindow(display, RootWindow(display, screen), 0, 0, DisplayWidth(display, screen),
                                     DisplayHeight(display, screen), 0, CopyFromParent, InputOutput, CopyFromParent,
                                     CWOverrideRedirect, &attributes);
  XMapRaised(display, cover);
  XSync(display, False);
  XDestroyWindow(display, cover);
}

}  // namespace

int main(int argc, char **argv) {
  const std::string action = argc == 4 ? argv[1] : "";
  if (action != "destroy-window" && action != "free-pictures") {
    fprintf(stderr, "usage: other_x_client destroy-window|free-pictures TITLE SECONDS\n");
    return 2;
  }
  Display *display = XOpenDisplay(nullptr);
  if (!display) {
    fprintf(stderr, "other_x_client: cannot open the display\n");
    return 2;
  }
  XSetErrorHandler(ignore_error);
  const std::string title = argv[2];
  const double deadline = monotonic_seconds() + atof(argv[3]);
  Window window = None;
  while ((window = find_titled(display, DefaultRootWindow(display), title)) == None) {
    if (monotonic_seconds() > deadline) {
      fprintf(stderr, "other_x_client: no window titled \"%s\"\n", title.c_str());
      return 1;
    }
    usleep(50000);
  }
  if (action == "destroy-window") {
    XDestroyWindow(display, window);
  } else {
    if (free_pictures_of_owner(display, window) == 0) {
      fprintf(stderr, "other_x_client: the owner of 0x%lx has no picture\n", window);
      return 1;
    }
    cover_and_uncover(display);
  }
  XSync(display, False);
  printf("done 0x%lx\n", window);
  fflush(stdout);
  XCloseDisplay(display);
  return 0;
}
