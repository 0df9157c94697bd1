#pragma once
// The primary selection's text for a paste, asked of its owner without waiting for it.
// The owner is another program (a browser, an editor) that may hang while it holds the
// selection; a paste that waited for it would hold the main thread, keys, the server
// and the panels with it, for as long as the toolkit waits (half a minute for each
// question). So the owner is asked once, for text, and the main loop runs on; the
// answer arrives later (or at once, when this program holds the selection) and goes to
// the window that asked, while that window lives.
//
// The selection's owner is the X window that holds it when a paste asks. A paste asks
// that owner unless a request to the same window is still unanswered: within the
// answer's time it joins that request and takes the same text when it comes; after the
// request was given up on, it is told at once that the owner has not answered. A paste
// while another window holds the selection (another program, or this one, whose own
// selection is answered at once) asks that window, whatever an earlier owner still owes.
// An owner that has given no sign of life (its answer begun, a piece of a large text
// handed over) for selection_answer_limit_us is given up on: the window is told so, and
// its answer, should it still come, is dropped. A request that a later paste followed
// (another owner's text went in meanwhile, or that paste waits for its own owner) is
// given up on without a word: the window hears of the latest paste only. Each request
// has a window of its own that its answer is handed over to, so an answer is never
// taken for another's.
//
// Main (GUI) thread only.

#include <wx/string.h>

#include <cstdint>
#include <functional>

class wxWindow;

// How long the selection's owner may stay silent, on the monotonic clock.
constexpr int64_t selection_answer_limit_us = 5 * 1000 * 1000;

struct selection_text_answer {
  enum answer_kind { text, no_text, no_answer };
  answer_kind kind = no_text;
  // The text reduced to ASCII (clipboard.h); only with kind text.
  wxString ascii;
  // The characters the selection held before the reduction.
  long selection_length = 0;
};

// Called once for each paste: pastes joined the request (1 for the one that made it).
typedef std::function<void(const selection_text_answer &answer, int pastes)> selection_text_receiver;

enum class selection_request_start {
  // The owner was asked; the receiver is called once (perhaps before this returns),
  // unless the owner stays silent and a later paste followed.
  asked,
  // A request to the same owner within its time was out: this paste takes its answer.
  joined,
  // A request to the same owner, given up on, is still unanswered: nothing was asked,
  // nothing will come.
  owner_silent,
};

// Asks for the primary selection's text for window, whose receiver gets the answer
// while the window lives. A paste that joins a request is one more paste for the
// receiver of the request it joins (every paste of the program goes to the command
// line).
selection_request_start request_selection_text(wxWindow *window, const selection_text_receiver &receiver);
// Whether a request is out (one given up on and still unanswered counts).
bool selection_text_request_out();
