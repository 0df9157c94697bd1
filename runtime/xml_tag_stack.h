#pragma once
// The open-element stack of the XML reader and writer: tag texts of at most 999
// characters (longer ones are cut), innermost first.

// Far deeper than any file of ours nests; it bounds what a damaged or hostile file can
// make the reader allocate (about 1 MB of nodes).
constexpr int krel_xml_max_depth = 1000;

struct krel_xml_tag_node {
  char tag[1000];
  krel_xml_tag_node *next;
};

class krel_xml_tag_stack {
 public:
  krel_xml_tag_stack() = default;
  ~krel_xml_tag_stack();
  krel_xml_tag_stack(const krel_xml_tag_stack &) = delete;
  krel_xml_tag_stack &operator=(const krel_xml_tag_stack &) = delete;

  // Pushes the first 999 characters of tag; 0 when the stack already holds
  // krel_xml_max_depth tags or no memory was left (reported).
  int push(const char *tag);
  // Removes the innermost node; nothing when the stack is empty.
  void pop();
  bool is_empty() const { return top == nullptr; }
  // The innermost tag text, or null.
  const char *top_tag() const { return top ? top->tag : nullptr; }

  krel_xml_tag_node *top = nullptr;
  int depth = 0;
};
