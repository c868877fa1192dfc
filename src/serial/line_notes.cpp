/*
 * Turns reported line errors into text notes and holds a bounded number of them until taken.
 */
#include "serial/line_notes.h"

void LineNotes::Add(const LineErrors& errors) {
  if (errors.overrun) Add("line error: overrun (a byte came before the last was taken)");
  if (errors.buffer_overflow) Add("line error: input buffer overflow");
  if (errors.framing) Add("line error: framing (a byte without its stop bit: another rate?)");
  if (errors.parity) Add("line error: parity");
  if (errors.line_break) Add("line error: break");
}

void LineNotes::Add(std::string note) {
  // With 64 notes held, a new one is dropped and the earlier ones stay.
  if (notes_.size() < kLimit) notes_.push_back(std::move(note));
}

std::vector<std::string> LineNotes::Take() {
  std::vector<std::string> notes;
  // The swap empties notes_, making room for new notes.
  notes.swap(notes_);
  return notes;
}
