/*
 * Keeps the open tags in a linked list of malloc'd nodes that the stack owns, newest at top; push
 * and pop move depth along with the list, so the nesting limit needs no walk.
 */
#include "runtime/xml_tag_stack.h"

#include <cstdlib>
#include <cstring>

#include "runtime/report.h"

krel_xml_tag_stack::~krel_xml_tag_stack() {
  while (top) pop();
}

int krel_xml_tag_stack::push(const char *tag) {
  if (depth >= krel_xml_max_depth) {
    notify_hook("Error in krel_xml_tag_stack::push(), tags nested more than 1000 deep.", krel_log_perr, krel_fac_xml);
    return 0;
  }
  krel_xml_tag_node *node = (krel_xml_tag_node *)malloc(sizeof(krel_xml_tag_node));
  if (!node) {
    notify_hook("Error in krel_xml_tag_stack::push(), out of memory.", krel_log_hardfail, krel_fac_xml);
    return 0;
  }
  // One byte is left for the terminator, so a tag of 1200 characters keeps its first 999; a null
  // tag is stored as an empty text.
  size_t n = tag ? strnlen(tag, sizeof(node->tag) - 1) : 0;
  memcpy(node->tag, tag ? tag : "", n);
  node->tag[n] = 0;
  node->next = top;
  top = node;
  depth++;
  return 1;
}

void krel_xml_tag_stack::pop() {
  krel_xml_tag_node *node = top;
  if (!node) return;
  top = node->next;
  depth--;
  free(node);
}
