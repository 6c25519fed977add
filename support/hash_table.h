// A chained hash table with intrusive nodes.
//
// THashTblT files THashObjT nodes in `hashNum` buckets (index = hash value modulo hashNum),
// each bucket a circular doubly linked chain around a sentinel node. The table does not hash
// keys itself: callers compute the value (usually with MakeHash) and derived classes decide
// equality in IsSameVal. PathArray, the resource string cache and the hard-link table reuse it.
//
// Not thread-safe: one thread at a time builds and reads a table.
#pragma once

#include <cstdint>
#include <memory>

namespace tvc {

class THashObjT {
 public:
  THashObjT() = default;
  // A node that is still linked removes itself from its chain, so a table never holds a
  // dangling pointer. The table's registerNum is not told; delete through UnRegister first
  // when the count matters.
  virtual ~THashObjT();
  THashObjT(const THashObjT&) = delete;
  THashObjT& operator=(const THashObjT&) = delete;

  // Inserts this node right after `top` (a bucket sentinel). False when already linked.
  virtual bool LinkHash(THashObjT* top);
  // Removes this node from its chain. False when not linked.
  virtual bool UnlinkHash();

  bool IsLinked() const { return prev != nullptr; }

  THashObjT* prev = nullptr;  // both null while the node is in no chain
  THashObjT* next = nullptr;
  uint32_t id = 0;  // hash value the node is filed under

 private:
  friend class THashTblT;
  void MakeSentinel() { prev = next = this; }
};

class THashTblT {
 public:
  // An empty table without buckets; call Init before Register or Search.
  THashTblT() = default;
  THashTblT(const THashTblT&) = delete;
  THashTblT& operator=(const THashTblT&) = delete;

  // Whether the filed node `obj` matches `key` (the caller's key type, passed to Search).
  virtual bool IsSameVal(const THashObjT* obj, const void* key) const = 0;
  // Tears the table down like UnInit.
  virtual ~THashTblT();
  // (Re)creates `hashNum` empty buckets, dropping any previous content like UnInit.
  // False for a bucket count below 1.
  virtual bool Init(int hashNum);
  // Unlinks every filed node (deleting it when isDeleteObj is set) and frees the buckets.
  virtual void UnInit();
  // Files `obj` under `hashId` at the front of its bucket. False when the table has no
  // buckets or the node is already linked somewhere.
  virtual bool Register(THashObjT* obj, uint32_t hashId);
  // Removes `obj` from the table. False when it is not linked.
  virtual bool UnRegister(THashObjT* obj);
  // UnInit, then Init with the same bucket count.
  virtual void Reset();
  // First node in the bucket of `hashId` whose id equals hashId and that IsSameVal accepts;
  // null when there is none.
  virtual THashObjT* Search(const void* key, uint32_t hashId) const;
  virtual int GetRegisterNum() const { return registerNum; }

  int HashNum() const { return hashNum; }
  // Calls f(node) for every filed node, bucket by bucket. `f` must not change the table.
  template <typename F>
  void ForEach(F f) const {
    for (int i = 0; i < hashNum; ++i) {
      for (THashObjT* n = buckets[i].next; n != &buckets[i]; n = n->next) f(n);
    }
  }

 protected:
  std::unique_ptr<THashObjT[]> buckets;
  int registerNum = 0;
  bool isDeleteObj = false;  // tearing the table down deletes every filed node
  int hashNum = 0;
};

}  // namespace tvc
