#include "widgets/output_window_frame.h"

#include "widgets/pending_link.h"

namespace {

class stand_in_frame : public krel_output_window_frame {
 public:
  void open_url(const char *url) override {
    // The link lives only for this call, so it is opened here, with no tick to wait for.
    krel_pending_link link;
    link.keep(url);
    link.open_pending();
  }
  void paste_to_input() override {}
  void refresh_status_bar() override {}
};

stand_in_frame stand_in;
krel_output_window_frame *installed = nullptr;

}  // namespace

krel_output_window_frame *krel_output_frame() {
  return installed != nullptr ? installed : &stand_in;
}

krel_output_window_frame *krel_install_output_frame(krel_output_window_frame *frame) {
  krel_output_window_frame *previous = installed;
  // Not owned: a frame must be replaced here before it is destroyed.
  installed = frame;
  return previous;
}
