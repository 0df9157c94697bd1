#pragma once
// First-in first-out queue of pointers in pooled nodes. A queue belongs to one
// thread; the node pool is shared by every queue (and locked).

#include <cstdint>

#include "runtime/object_pool.h"

struct krel_pointer_queue_node {
  void *pointer;  // a free node keeps the pool's link here
  krel_pointer_queue_node *next;
};

// The nodes of every pointer queue: 16-byte objects in 4096-byte blocks.
extern krel_object_pool krel_pointer_queue_pool;

class krel_pointer_queue {
 public:
  krel_pointer_queue() : head(nullptr), tail_link(&head), count(0) {}
  ~krel_pointer_queue();
  krel_pointer_queue(const krel_pointer_queue &) = delete;
  krel_pointer_queue &operator=(const krel_pointer_queue &) = delete;

  void push(void *pointer);
  // The oldest pointer, or null when the queue is empty.
  void *pop();
  void clear();

  krel_pointer_queue_node *head;
  krel_pointer_queue_node **tail_link;  // where the next node is linked
  int32_t count;
};
