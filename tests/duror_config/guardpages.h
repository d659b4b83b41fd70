#pragma once
// A guard-page allocator for array allocations (operator new[]) of this test program: while a
// Scope is alive, every new[] block ends right before an inaccessible page, so a read even one
// byte past it crashes at once, also in a library that the sanitizer does not instrument (the
// XML parser's own file buffer is such a block).
namespace guardpages {

class Scope {
public:
    Scope();
    ~Scope();
    Scope(const Scope&) = delete;
    Scope& operator=(const Scope&) = delete;
};

// Blocks handed out under a Scope since the program started.
int Guarded();

}  // namespace guardpages
