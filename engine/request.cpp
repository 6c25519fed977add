/*
 * Names request commands for traces and keeps ReqList queues, which link headers through their own
 * next/prev fields: no allocation, and a header sits on one list at a time.
 */
#include "engine/request.h"

namespace tvc {

const char* ReqCmdName(uint32_t cmd) {
  static const char* const kNames[] = {
      "NONE",    "MKDIR_BASE", "NEW_SOURCE", "FILE",    "FILE_EXT", "FILE_CONT",   "FILE_ABORT",
      "ACL",     "EADATA",     "STREAM",     "EXT_END", "REVERIFY", "CASE_CHANGE", "HARDLINK",
      "DIR_NEW", "DIR_EXIST",  "DELETE",     "DIR_END", "END"};
  // Unknown or too-large values give "?" instead of indexing past the table.
  return cmd < sizeof(kNames) / sizeof(kNames[0]) ? kNames[cmd] : "?";
}

void ReqList::PushBack(ReqHeader* h) {
  h->next = nullptr;
  h->prev = tail_;
  if (tail_)
    tail_->next = h;
  else
    head_ = h;
  tail_ = h;
  ++num_;
}

ReqHeader* ReqList::PopFront() {
  ReqHeader* h = head_;
  if (!h) return nullptr;
  head_ = h->next;
  if (head_)
    head_->prev = nullptr;
  else
    tail_ = nullptr;
  h->next = h->prev = nullptr;
  --num_;
  return h;
}

void ReqList::Append(ReqList* other) {
  if (other->empty()) return;
  if (tail_) {
    tail_->next = other->head_;
    other->head_->prev = tail_;
  } else {
    head_ = other->head_;
  }
  tail_ = other->tail_;
  num_ += other->num_;
  // Clear only resets other's pointers; the moved headers stay linked in this list.
  other->Clear();
}

}  // namespace tvc
