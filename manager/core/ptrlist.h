#pragma once
// Singly linked list of owned pointers: the head node is part of the list object and holds the
// first pointer; every later pointer gets a node of its own at the tail.
template <typename T>
struct PtrListNode {
    T* item = nullptr;
    PtrListNode* next = nullptr;
};

template <typename T>
void PtrListAppend(PtrListNode<T>* head, T* item) {
    if (!head) return;
    if (!head->item && !head->next) {
        head->item = item;
        return;
    }
    PtrListNode<T>* tail = head;
    while (tail->next) tail = tail->next;
    tail->next = new PtrListNode<T>{item, nullptr};
}

// Deletes every node after the head with its pointer, then the head's pointer.
template <typename T>
void PtrListFree(PtrListNode<T>* head) {
    if (!head) return;
    PtrListNode<T>* node = head->next;
    while (node) {
        PtrListNode<T>* next = node->next;
        delete node->item;
        delete node;
        node = next;
    }
    head->next = nullptr;
    delete head->item;
    head->item = nullptr;
}
