// Range-minimum query: a position of the smallest value in a[i..j].
#ifndef STRMINE_RMQ_H
#define STRMINE_RMQ_H

typedef int DT;
typedef unsigned int DTidx;

// No virtual destructor: a derived object is always destroyed as its own type.
class RMQ {
 public:
  virtual DTidx query(DTidx i, DTidx j) = 0;
};

#endif
