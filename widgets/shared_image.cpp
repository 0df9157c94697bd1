#include "shared_image.h"

#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <sys/ipc.h>
#include <sys/shm.h>

#include <cstdlib>
#include <new>

struct krel_shared_image {
  Display *display;
  XImage *image;
  XShmSegmentInfo segment;
  GC gc;
  int depth;
  // Sequence number of the last put; the server has read the pixels once it has
  // processed that request.
  unsigned long last_put;
  bool put_pending;
};

namespace {

int live_images = 0;
// The display that refused shared memory; it is not asked again.
Display *refused_display = nullptr;

// Errors of the attach request arrive asynchronously; they are caught for the one
// round trip that follows it.
int trapped_error = 0;

int trap_error(Display *, XErrorEvent *event) {
  trapped_error = event->error_code;
  return 0;
}

bool layout_fits(const Visual *visual, const XImage *image) {
  const uint32_t one = 1;
  const bool host_lsb_first = *reinterpret_cast<const unsigned char *>(&one) == 1;
  if (image->bits_per_pixel != 32 || image->byte_order != (host_lsb_first ? LSBFirst : MSBFirst)) return false;
  if (image->bytes_per_line < image->width * 4) return false;
  return visual->c_class == TrueColor && visual->red_mask == 0xff0000 && visual->green_mask == 0xff00 &&
         visual->blue_mask == 0xff;
}

void destroy_image(XImage *image) {
  // The pixels are the segment's, not Xlib's to free.
  image->data = nullptr;
  XDestroyImage(image);
}

}  // namespace

bool krel_shared_image_fits(Display *display, Visual *visual, int depth) {
  if (!display || display == refused_display || (depth != 24 && depth != 32) || !XShmQueryExtension(display))
    return false;
  if (!visual) visual = DefaultVisual(display, DefaultScreen(display));
  // An image without pixels tells the layout the server gives this depth.
  XShmSegmentInfo unused{};
  XImage *probe = XShmCreateImage(display, visual, static_cast<unsigned>(depth), ZPixmap, nullptr, &unused, 1, 1);
  if (!probe) return false;
  const bool fits = layout_fits(visual, probe);
  destroy_image(probe);
  return fits;
}

krel_shared_image *krel_shared_image_create(Display *display, Visual *visual, int depth, int width, int height) {
  if (!display || display == refused_display || width < 1 || height < 1 || (depth != 24 && depth != 32)) return nullptr;
  if (!XShmQueryExtension(display)) {
    refused_display = display;
    return nullptr;
  }
  if (!visual) visual = DefaultVisual(display, DefaultScreen(display));
  auto *shared = new (std::nothrow) krel_shared_image{};
  if (!shared) return nullptr;
  shared->display = display;
  shared->depth = depth;
  shared->image = XShmCreateImage(display, visual, static_cast<unsigned>(depth), ZPixmap, nullptr, &shared->segment,
                                  static_cast<unsigned>(width), static_cast<unsigned>(height));
  if (!shared->image || !layout_fits(visual, shared->image)) {
    if (shared->image) destroy_image(shared->image);
    delete shared;
    refused_display = display;
    return nullptr;
  }
  size_t bytes = static_cast<size_t>(shared->image->bytes_per_line) * static_cast<size_t>(height);
  shared->segment.shmid = shmget(IPC_PRIVATE, bytes, IPC_CREAT | 0600);
  if (shared->segment.shmid < 0) {
    destroy_image(shared->image);
    delete shared;
    return nullptr;
  }
  void *address = shmat(shared->segment.shmid, nullptr, 0);
  if (address == reinterpret_cast<void *>(-1)) {
    shmctl(shared->segment.shmid, IPC_RMID, nullptr);
    destroy_image(shared->image);
    delete shared;
    return nullptr;
  }
  shared->segment.shmaddr = shared->image->data = static_cast<char *>(address);
  shared->segment.readOnly = True;

  // Errors already on their way belong to whoever made those requests.
  XSync(display, False);
  trapped_error = 0;
  XErrorHandler previous = XSetErrorHandler(trap_error);
  Status attached = XShmAttach(display, &shared->segment);
  XSync(display, False);
  XSetErrorHandler(previous);
  // Marked for removal now that both sides hold it: it lives as long as one of them
  // stays attached, and no longer than the program.
  shmctl(shared->segment.shmid, IPC_RMID, nullptr);
  if (!attached || trapped_error != 0) {
    shmdt(address);
    destroy_image(shared->image);
    delete shared;
    refused_display = display;
    return nullptr;
  }
  ++live_images;
  return shared;
}

void krel_shared_image_free(krel_shared_image *shared) {
  if (!shared) return;
  XShmDetach(shared->display, &shared->segment);
  if (shared->gc) XFreeGC(shared->display, shared->gc);
  // The server detaches when it handles the request; our side may go at once, the
  // segment itself goes when the last side has.
  XSync(shared->display, False);
  shmdt(shared->segment.shmaddr);
  destroy_image(shared->image);
  delete shared;
  --live_images;
}

int krel_shared_image_width(const krel_shared_image *shared) {
  return shared->image->width;
}

int krel_shared_image_height(const krel_shared_image *shared) {
  return shared->image->height;
}

int krel_shared_image_depth(const krel_shared_image *shared) {
  return shared->depth;
}

Display *krel_shared_image_display(const krel_shared_image *shared) {
  return shared->display;
}

uint32_t *krel_shared_image_row(krel_shared_image *shared, int y) {
  if (shared->put_pending) {
    // Sequence numbers wrap; the difference says which side of the last put we are.
    if (static_cast<long>(LastKnownRequestProcessed(shared->display) - shared->last_put) < 0)
      XSync(shared->display, False);
    shared->put_pending = false;
  }
  return reinterpret_cast<uint32_t *>(shared->image->data + static_cast<size_t>(y) * shared->image->bytes_per_line);
}

const uint32_t *krel_shared_image_row_to_read(const krel_shared_image *shared, int y) {
  return reinterpret_cast<const uint32_t *>(shared->image->data +
                                            static_cast<size_t>(y) * shared->image->bytes_per_line);
}

int krel_shared_image_stride(const krel_shared_image *shared) {
  return shared->image->bytes_per_line;
}

void krel_shared_image_put(krel_shared_image *shared, Drawable drawable, int x, int y, int w, int h, int to_x,
                           int to_y) {
  if (w <= 0 || h <= 0) return;
  if (!shared->gc) {
    // A graphics context serves every drawable of its depth on the screen it was made for.
    shared->gc = XCreateGC(shared->display, drawable, 0, nullptr);
    if (!shared->gc) return;
  }
  shared->last_put = NextRequest(shared->display);
  shared->put_pending = true;
  XShmPutImage(shared->display, drawable, shared->gc, shared->image, x, y, to_x, to_y, static_cast<unsigned>(w),
               static_cast<unsigned>(h), False);
}

int krel_shared_image_count() {
  return live_images;
}
