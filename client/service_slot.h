#pragma once
// The place where one neighbour service is installed. With nothing installed it hands
// out a stand-in that does nothing, so callers never test for null. The stand-in is
// made on first use and never destroyed: code that runs while the process exits may
// still reach it.

template <class service, class stand_in>
class krel_service_slot {
 public:
  service *get() {
    if (installed) return installed;
    static service *const idle = new stand_in;
    return idle;
  }
  // Returns the service installed before (null for the stand-in).
  service *install(service *next) {
    service *previous = installed;
    installed = next;
    return previous;
  }

 private:
  service *installed = nullptr;
};
