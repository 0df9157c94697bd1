/*
 * Links pooled nodes behind head, with tail_link holding the address of the pointer that the next
 * push fills: head itself when the queue is empty, else the last node's next.
 */
#include "runtime/pointer_queue.h"

constinit krel_object_pool krel_pointer_queue_pool("krel_pointer_queue pool", sizeof(krel_pointer_queue_node), 4096);

krel_pointer_queue::~krel_pointer_queue() {
  clear();
}

void krel_pointer_queue::push(void *pointer) {
  krel_pointer_queue_node *node = static_cast<krel_pointer_queue_node *>(krel_pointer_queue_pool.take());
  node->pointer = pointer;
  node->next = nullptr;
  *tail_link = node;
  tail_link = &node->next;
  count++;
}

void *krel_pointer_queue::pop() {
  krel_pointer_queue_node *node = head;
  if (node == nullptr) return nullptr;
  void *pointer = node->pointer;
  head = node->next;
  // Otherwise tail_link would still point into the node given back below, and the next push would
  // write there.
  if (head == nullptr) tail_link = &head;
  count--;
  krel_pointer_queue_pool.give_back(node);
  return pointer;
}

void krel_pointer_queue::clear() {
  while (head != nullptr) {
    krel_pointer_queue_node *node = head;
    head = node->next;
    krel_pointer_queue_pool.give_back(node);
  }
  tail_link = &head;
  count = 0;
}
