/*
 * Computes a digest of one whole file by running a ReReader over it into a sink that hashes each
 * block as it is delivered and frees its buffer at once. Prepare builds the read parameters, the
 * buffer pool and the async I/O ring on the first call, from the engine's info and the
 * destination's sector size. Later Digest calls reuse them until Release drops them. Digest resets
 * the context for each file and succeeds only when the last block arrived, every update succeeded
 * and the value could be read out.
 */
#include "engine/file_digester.h"

#include <algorithm>

#include "engine/ring_plan.h"
#include "engine/tarvo.h"
#include "platform/memory.h"

namespace tvc {

// Hashes each block as it arrives and gives its buffer back at once.
class FileDigester::InlineSink final : public BlockSink {
 public:
  // Buffers lie stride apart in one reserved-and-committed region. The stride is bufSize rounded
  // up to the alignment, which is at least a page. Example: bufSize 5000 with 4096 alignment gives
  // a stride of 8192. If committing fails, the region is released, ok() is false and the free list
  // stays empty.
  InlineSink(size_t count, size_t bufSize, size_t align) {
    align = std::max(align, platform::PageSize());
    stride_ = (bufSize + align - 1) / align * align;
    bytes_ = stride_ * count;
    pool_ = static_cast<char*>(platform::ReserveMemory(bytes_));
    if (pool_ && !platform::CommitMemory(pool_, bytes_)) {
      platform::ReleaseMemory(pool_, bytes_);
      pool_ = nullptr;
    }
    for (size_t i = 0; pool_ && i < count; ++i) free_.push_back(pool_ + i * stride_);
  }
  ~InlineSink() override {
    if (pool_) platform::ReleaseMemory(pool_, bytes_);
  }
  bool ok() const { return pool_ != nullptr; }
  void Start(TDigest* ctx) {
    ctx_ = ctx;
    // hashed_ starts as the result of Reset. Once false it stays false through every Deliver, so
    // one failed update fails the whole digest.
    hashed_ = ctx_->Reset();
    finished_ = false;
  }
  bool finished() const { return finished_; }
  bool hashed() const { return hashed_; }

  char* AcquireBuffer(bool) override {
    // Null tells the reader that all depth + 1 buffers are out.
    if (free_.empty()) return nullptr;
    char* b = free_.back();
    free_.pop_back();
    return b;
  }
  void ReturnBuffer(char* buf) override {
    if (buf) free_.push_back(buf);
  }
  void Deliver(CalcBlock block) override {
    if (hashed_ && block.len > 0) hashed_ = ctx_->Update(block.data, block.len);
    // The buffer goes back even when hashing has stopped, and finished_ is set only by the kLast
    // block.
    ReturnBuffer(block.data);
    if (block.state == BlockState::kLast) finished_ = true;
  }

 private:
  char* pool_ = nullptr;
  size_t bytes_ = 0, stride_ = 0;
  std::vector<char*> free_;
  TDigest* ctx_ = nullptr;
  bool hashed_ = false, finished_ = false;
};

FileDigester::FileDigester(Tarvo* engine) : engine_(engine) {}

FileDigester::~FileDigester() = default;

void FileDigester::Release() {
  sink_.reset();
  io_.reset();
}

bool FileDigester::Prepare() {
  // Once built, the sink, ring and params_ stay as they are until Release. Info changed in between
  // is not seen.
  if (sink_) return true;
  const Info& info = engine_->info();
  params_ = ReReadParams{};
  params_.report = false;
  params_.countBytes = false;
  params_.directIo = !(info.flags & USE_OS_READ_CACHE);
  params_.evict = !(info.flags & USE_OS_READ_CACHE);
  params_.sector = std::max<int64_t>(4096, engine_->dst().sectorSize);
  // The chunk is at least 256 KiB and a multiple of the sector. The depth is clamped to 1..64, so
  // a maxOvlNum of 0 gives depth 1.
  params_.chunk = RoundUp(std::max<int64_t>(256 * kKiB, info.maxOvlSize), params_.sector);
  params_.depth = static_cast<unsigned>(std::clamp(info.maxOvlNum, 1, 64));
  params_.maxOvlNum = info.maxOvlNum;
  auto sink = std::make_unique<InlineSink>(params_.depth + 1, static_cast<size_t>(params_.chunk),
                                           static_cast<size_t>(params_.sector));
  if (!sink->ok()) return false;
  io_ = engine_->env()->NewAsyncIo(params_.depth);
  sink_ = std::move(sink);
  return true;
}

bool FileDigester::Digest(const std::string& path, int64_t size, bool isLink, DigestType type,
                          uint8_t* out, int64_t* bytes) {
  if (bytes) *bytes = 0;
  if (!Prepare()) return false;
  // Init runs only when the type changes; otherwise Start's Reset is enough.
  if (ctx_.GetType() != type && !ctx_.Init(type)) return false;
  auto obj = std::make_shared<DigestObj>();
  // A link gets size 0 and state kLink, so the digest is that of no data.
  obj->fileSize = isLink ? 0 : size;
  obj->state = isLink ? ObjState::kLink : ObjState::kVerify;
  obj->path = path;
  sink_->Start(&ctx_);
  ReReader rr(engine_, io_.get(), &speed_, params_, sink_.get());
  if (!rr.Run({obj})) return false;
  if (bytes) *bytes = rr.bytesRead();
  return sink_->finished() && sink_->hashed() && ctx_.GetVal(out);
}

}  // namespace tvc
