// The verify thread: hashes the destination blocks read back, compares each file's digest
// with the expected one, and acts on the outcome.
#include <cstring>

#include "engine/tarvo.h"
#include "engine/verifier.h"
#include "engine/verify_results.h"

namespace tvc {

void Verifier::VerifyThreadBody() {
  TDigest ctx;
  const bool ready = ctx.Init(type_);
  uint64_t curId = 0;
  bool ok = false;
  CalcBlock b;
  while (dstQueue_.Take(&b)) {
    if (b.state == BlockState::kEnd) {
      dstQueue_.Done(&b);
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
    if (b.state == BlockState::kData) {
      dstQueue_.Done(&b);
      continue;
    }
    Verdict v;
    v.obj = b.obj;
    v.state = b.state;
    v.buffered = b.buffered;
    if (v.state == BlockState::kLast && !(id == curId && ok && ctx.GetVal(v.found))) {
      v.state = BlockState::kReadError;  // no digest of the copy: it cannot be proven
      v.errBits |= VERR_DST;
    }
    curId = 0;
    dstQueue_.Done(&b);
    if (!Judge(&v)) break;
    ActOnVerdict(v);
  }
}

// Completes a verdict: the expected digest (taken while reading, or the source read back),
// the error bits, and the comparison. False when the job stops.
bool Verifier::Judge(Verdict* v) {
  const DigestObj& o = *v->obj;
  const bool dstFailed = v->state == BlockState::kNotWritten || v->state == BlockState::kReadError;
  if (dstFailed) {
    std::memset(v->found, 0, sizeof v->found);
    if (v->state == BlockState::kReadError) v->errBits |= VERR_DST;
  }
  if (full_) {
    SrcResult r;
    if (!results_->Take(&r)) return false;
    if (r.fileId != o.fileId) {
      // The two lists went out of step: no later comparison could be trusted.
      engine_->Trace("rDResList fileid: src=%llu dst=%llu\n",
                     static_cast<unsigned long long>(r.fileId),
                     static_cast<unsigned long long>(o.fileId));
      engine_->ConfirmErr("rDResList fileid", nullptr, CEF_STOP | CEF_NOAPI);
      return false;
    }
    if (r.error)
      v->errBits |= VERR_SRC;
    else
      std::memcpy(v->expected, r.digest, sizeof v->expected);
  } else if (o.state == ObjState::kLink) {
    TDigest::GetEmptyVal(type_, v->expected);
  } else if (o.expectedValid) {
    std::memcpy(v->expected, o.expected, sizeof v->expected);
  } else {
    v->errBits |= VERR_SRC;  // no digest was taken while reading
  }
  if (v->state == BlockState::kLast && (v->errBits & VERR_SRC)) v->state = BlockState::kReadError;
  if (v->state == BlockState::kLast &&
      std::memcmp(v->found, v->expected, static_cast<size_t>(GetDigestSize(type_))) != 0)
    v->state = BlockState::kReadError;
  return !Aborted();
}

}  // namespace tvc
