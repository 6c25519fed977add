/*
 * Implements the node linking and bucket management of the intrusive hash table. Each bucket is a
 * sentinel node whose prev and next point to itself when the bucket is empty. LinkHash and
 * UnlinkHash splice nodes in and out. Register, UnRegister, UnInit and Search work only through
 * these links and the bucket index hashId % hashNum.
 */
#include "support/hash_table.h"

namespace tvc {

THashObjT::~THashObjT() {
  // The call is qualified, so the base unlink runs. During destruction, no derived override is in
  // effect anyway.
  if (IsLinked()) THashObjT::UnlinkHash();
}

bool THashObjT::LinkHash(THashObjT* top) {
  if (IsLinked() || top == nullptr) return false;
  prev = top;
  next = top->next;
  // In an empty bucket top->next is top itself, so this line also updates the sentinel's prev.
  top->next->prev = this;
  top->next = this;
  return true;
}

bool THashObjT::UnlinkHash() {
  if (!IsLinked()) return false;
  prev->next = next;
  next->prev = prev;
  // Clearing both pointers marks the node unlinked, so it can be registered again.
  prev = next = nullptr;
  return true;
}

THashTblT::~THashTblT() {
  THashTblT::UnInit();
}

bool THashTblT::Init(int num) {
  UnInit();
  if (num < 1) return false;
  buckets = std::make_unique<THashObjT[]>(static_cast<size_t>(num));
  for (int i = 0; i < num; ++i) buckets[i].MakeSentinel();
  hashNum = num;
  return true;
}

void THashTblT::UnInit() {
  for (int i = 0; i < hashNum; ++i) {
    THashObjT& top = buckets[i];
    // Takes the first node until the sentinel points to itself. The node is unlinked before
    // delete, so its destructor finds nothing to unlink.
    while (top.next != &top) {
      THashObjT* n = top.next;
      n->UnlinkHash();
      if (isDeleteObj) delete n;
    }
    // Sentinels must not try to unlink themselves from freed neighbours when destroyed.
    top.prev = top.next = nullptr;
  }
  buckets.reset();
  hashNum = 0;
  registerNum = 0;
}

bool THashTblT::Register(THashObjT* obj, uint32_t hashId) {
  if (hashNum < 1 || obj == nullptr || obj->IsLinked()) return false;
  obj->id = hashId;
  // For example, hashId 1000 with 64 buckets files the node in bucket 40.
  if (!obj->LinkHash(&buckets[hashId % static_cast<uint32_t>(hashNum)])) return false;
  ++registerNum;
  return true;
}

bool THashTblT::UnRegister(THashObjT* obj) {
  if (obj == nullptr || !obj->UnlinkHash()) return false;
  --registerNum;
  return true;
}

void THashTblT::Reset() {
  int num = hashNum;
  UnInit();
  if (num > 0) Init(num);
}

THashObjT* THashTblT::Search(const void* key, uint32_t hashId) const {
  if (hashNum < 1) return nullptr;
  const THashObjT& top = buckets[hashId % static_cast<uint32_t>(hashNum)];
  for (THashObjT* n = top.next; n != &top; n = n->next) {
    // Comparing id first skips IsSameVal for nodes that merely share the bucket.
    if (n->id == hashId && IsSameVal(n, key)) return n;
  }
  return nullptr;
}

}  // namespace tvc
