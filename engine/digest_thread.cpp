// The digest thread: the source digest of every file, taken from the data as the reader read
// it on its way to the writer (conventional verification, DIGEST_ONLY), or, with full
// verification, from the blocks of the sources read back.
#include <cstring>

#include "engine/req_ring.h"
#include "engine/tarvo.h"
#include "engine/verifier.h"
#include "engine/verify_results.h"

namespace tvc {

void Verifier::DigestThreadBody() {
  if (full_)
    HashSourceBlocks();
  else
    HashRequests();
}

// Each request passes here in queue order before the writer sees it. The digest of a file is
// complete with its last request, which carries it to the writer in its FileStat.
void Verifier::HashRequests() {
  const bool follow = engine_->info().flags & FOLLOW_REPARSE;
  TDigest ctx;
  const bool ready = ctx.Init(type_);
  SpeedRecord speed;
  uint64_t curId = 0;
  int64_t remaining = 0;
  bool active = false, ok = false;
  while (ReqHeader* h = ring_->TakeForDigest(&speed)) {
    const uint32_t cmd = h->cmd;
    const bool data = cmd == REQ_FILE || cmd == REQ_FILE_EXT || cmd == REQ_FILE_CONT;
    // The estimate pass sends files without their data; a link copied as such has none.
    if (data && !engine_->preSearch()) {
      FileStat* st = h->stat();
      if (st->isReparse() && !follow) {
        active = false;
      } else {
        if (cmd != REQ_FILE_CONT) {
          curId = st->fileId;
          remaining = st->fileSize;
          ok = ready && ctx.Reset();
          active = true;
        }
        if (active && st->fileId == curId) {
          if (ok && h->readSize > 0) ok = ctx.Update(h->buf, h->readSize);
          remaining -= h->readSize;
          if (remaining < 0) {
            engine_->Trace("digest overrun: fileId=%llu remaining=%lld\n",
                           static_cast<unsigned long long>(curId),
                           static_cast<long long>(remaining));
            engine_->ConfirmErr("Internal Error(digest)", nullptr, CEF_STOP | CEF_NOAPI);
          } else if (remaining == 0) {
            // A library failure leaves the file without a source digest: it cannot be proven.
            if (ok && ctx.GetVal(st->digest))
              st->digestFlags |= DIGEST_SET;
            else
              st->digestFlags |= DIGEST_FAILED;
            active = false;
          }
        }
      }
    } else if (cmd == REQ_FILE_ABORT) {
      active = false;
    }
    ring_->ForwardFromDigest(h);
    if (cmd == REQ_END) break;
  }
}

// Full verification: the blocks of the re-read sources, in order; one result per file.
void Verifier::HashSourceBlocks() {
  TDigest ctx;
  const bool ready = ctx.Init(type_);
  uint64_t curId = 0;
  bool ok = false;
  CalcBlock b;
  while (srcQueue_.Take(&b)) {
    if (b.state == BlockState::kEnd) {
      srcQueue_.Done(&b);
      break;
    }
    const uint64_t id = b.obj->fileId;
    if (b.state == BlockState::kData || b.state == BlockState::kLast) {
      if (id != curId) {
        curId = id;
        ok = ready && ctx.Reset();
      }
      if (ok && b.len > 0) ok = ctx.Update(b.data, b.len);
    }
    if (b.state != BlockState::kData) {
      SrcResult r;
      r.fileId = id;
      r.error = !(b.state == BlockState::kLast && id == curId && ok && ctx.GetVal(r.digest));
      results_->Push(r);
      curId = 0;
    }
    srcQueue_.Done(&b);
  }
}

}  // namespace tvc
