// Requests: what travels from the reader to the writer inside the main ring buffer.
//
// A request is [data area][ReqHeader][payload] in one contiguous stretch of the ring: the data
// area starts at a memAlign boundary so that it can be handed to direct I/O unchanged, the
// header follows it, and the payload (a copy of the entry's FileStat head, or the two words of
// REQ_NEW_SOURCE) follows the header.
#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/file_stat.h"

namespace tvc {

enum ReqCmd : uint32_t {
  REQ_NONE = 0,
  REQ_MKDIR_BASE = 1,  // create the destination base directory
  REQ_NEW_SOURCE = 2,  // a new source root begins: payload source index, isSameDisk
  REQ_FILE = 3,        // a file; stat; first data chunk
  REQ_FILE_EXT = 4,    // a file whose extended data follow
  REQ_FILE_CONT = 5,   // next data chunk of the current file or stream
  REQ_FILE_ABORT = 6,  // reading failed after data was sent: discard the file
  REQ_ACL = 7,
  REQ_EADATA = 8,
  REQ_STREAM = 9,
  REQ_EXT_END = 10,
  REQ_REVERIFY = 11,     // verify an existing destination instead of copying
  REQ_CASE_CHANGE = 12,  // rename the destination to the source's letter case
  REQ_HARDLINK = 13,
  REQ_DIR_NEW = 14,    // create the directory (it does not exist at the destination)
  REQ_DIR_EXIST = 15,  // the directory exists; apply its data only
  REQ_DELETE = 16,
  REQ_DIR_END = 17,  // the current directory is complete
  REQ_END = 18,      // end of the job
};

const char* ReqCmdName(uint32_t cmd);

struct ReqHeader {
  ReqHeader* next;
  ReqHeader* prev;
  uint64_t reqSerial;
  uint32_t cmd;
  uint32_t bufSize;   // bytes of the data area (a multiple of sectorSize, possibly 0)
  uint32_t readSize;  // bytes of data actually present
  char* buf;          // the data area
  uint32_t reqSize;   // header + payload, rounded up to 8
  uint32_t check[2];  // guard words

  // The payload that follows the header.
  FileStat* stat() { return reinterpret_cast<FileStat*>(this + 1); }
  int32_t* words() { return reinterpret_cast<int32_t*>(this + 1); }
  char* end() { return reinterpret_cast<char*>(this) + reqSize; }
};
static_assert(sizeof(ReqHeader) % 8 == 0);

// Guard words of a freshly allocated header, and the masks mixed with the serial when queued.
inline constexpr uint32_t kCheckFresh0 = 0x5a17c0de;
inline constexpr uint32_t kCheckFresh1 = 0xa5e83f21;
inline constexpr uint32_t kCheckMask0 = 0x9e3779b9;
inline constexpr uint32_t kCheckMask1 = 0x7f4a7c15;

inline void MarkFresh(ReqHeader* h) {
  h->check[0] = kCheckFresh0;
  h->check[1] = kCheckFresh1;
}
inline bool IsFresh(const ReqHeader* h) {
  return h->check[0] == kCheckFresh0 && h->check[1] == kCheckFresh1;
}
inline void MarkQueued(ReqHeader* h) {
  h->check[0] = static_cast<uint32_t>(h->reqSerial) ^ kCheckMask0;
  h->check[1] = static_cast<uint32_t>(h->reqSerial >> 32) ^ kCheckMask1;
}
inline bool IsQueuedIntact(const ReqHeader* h) {
  return h->check[0] == (static_cast<uint32_t>(h->reqSerial) ^ kCheckMask0) &&
         h->check[1] == (static_cast<uint32_t>(h->reqSerial >> 32) ^ kCheckMask1);
}

// Doubly linked queue of headers. Not locked: the request lock guards every list.
class ReqList {
 public:
  bool empty() const { return head_ == nullptr; }
  int num() const { return num_; }
  ReqHeader* front() const { return head_; }
  ReqHeader* back() const { return tail_; }
  void PushBack(ReqHeader* h);
  ReqHeader* PopFront();
  // Moves every entry of `other` to the end of this list, keeping their order.
  void Append(ReqList* other);
  void Clear() { head_ = tail_ = nullptr, num_ = 0; }

 private:
  ReqHeader* head_ = nullptr;
  ReqHeader* tail_ = nullptr;
  int num_ = 0;
};

}  // namespace tvc
