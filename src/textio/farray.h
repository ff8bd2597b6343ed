// Arrays indexed from 1, first index varying fastest, and views into them.
// An `Array` has extents fixed when it is compiled, a `DynArray` extents
// given when the run sizes it; both own their storage.  A `View` is what a
// routine receives: a start element and the extents the routine declares.
//
//   Array<float, 1000> THETA;          THETA(I)
//   Array<int32_t, 1000, 2> IREF;      IREF(I, 2)
//   DynArray<float, 2> RJAC(MSZ, MSZ); RJAC(J, K), sized when made
//   THETA.from(IBEG)                   the elements from IBEG to the end
//   REF.from(1, IBEG).as(3, IRS)       REF(3, IRS) starting at REF(1, IBEG)
//
// With KORVAN_BOUNDS_CHECK every index is checked against its extent.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>

namespace korvan {

[[noreturn]] inline void bounds_fail(const char* what, long index, long extent) {
    std::fprintf(stderr, "korvan: index %ld outside %s extent %ld\n", index, what, extent);
    std::abort();
}

#ifdef KORVAN_BOUNDS_CHECK
#define KORVAN_IDX_CHECK(i, n) \
    do { if ((i) < 1 || (i) > (n)) ::korvan::bounds_fail("array", (long)(i), (long)(n)); } while (0)
#else
#define KORVAN_IDX_CHECK(i, n) do { } while (0)
#endif

// Linear offset of the start of a view: each index from 1 to its extent + 1,
// the offset from 0 to the size of the storage (the size itself: empty).
// Of an array with several columns, one past the end of a column is the
// start of the next one.
template <class... I>
long start_offset(const int32_t* ext, long size, I... i) {
    long idx[] = {i...};
    long o = 0, m = 1;
    for (size_t d = 0; d < sizeof...(I); ++d) {
#ifdef KORVAN_BOUNDS_CHECK
        // The last extent is the one the storage allows (checked below).
        if (idx[d] < 1 || (d + 1 < sizeof...(I) && idx[d] > ext[d] + 1L)) bounds_fail("view start", idx[d], ext[d]);
#endif
        o += (idx[d] - 1) * m;
        m *= ext[d];
    }
#ifdef KORVAN_BOUNDS_CHECK
    if (o < 0 || o > size) bounds_fail("view start", o + 1, size);
#else
    (void)size;
#endif
    return o;
}

// Linear offset of element (i...) of an array with extents ext, every
// index checked against its extent.
template <class E, class... I>
long element_offset(const E* ext, I... i) {
    long idx[] = {i...};
    long o = 0, m = 1;
    for (size_t d = 0; d < sizeof...(I); ++d) {
        KORVAN_IDX_CHECK(idx[d], ext[d]);
        o += (idx[d] - 1) * m;
        m *= ext[d];
    }
    return o;
}

template <class T, int R>
class View {
public:
    View() = default;
    View(T* p, const std::array<int32_t, R>& ext, int32_t avail) : p_(p), ext_(ext), avail_(avail) {}

    template <class... I>
    T& operator()(I... i) const {
        static_assert(sizeof...(I) == R, "wrong number of indices");
        return p_[offset(static_cast<long>(i)...)];
    }
    T* data() const { return p_; }
    int32_t extent(int d) const { return ext_[d]; }
    // Number of elements from the start to the end of the underlying storage.
    int32_t avail() const { return avail_; }

    // Linear view from element (i...) to the end of the storage.  A start
    // one past the last element gives an empty view (as a span's subspan at
    // its size), which is what a phase finds when the table is full.
    template <class... I>
    View<T, 1> from(I... i) const {
        static_assert(sizeof...(I) == R, "wrong number of indices");
        long o = start_offset(ext_.data(), avail_, static_cast<long>(i)...);
        int32_t rest = avail_ - static_cast<int32_t>(o);
        return View<T, 1>(p_ + o, {rest}, rest);
    }

    // The same start seen with other extents.
    template <class... E>
    View<T, static_cast<int>(sizeof...(E))> as(E... e) const {
        std::array<int32_t, sizeof...(E)> x{static_cast<int32_t>(e)...};
#ifdef KORVAN_BOUNDS_CHECK
        long n = 1;
        for (auto v : x) n *= v;
        if (n > avail_) bounds_fail("reshaped view", n, avail_);
#endif
        return View<T, static_cast<int>(sizeof...(E))>(p_, x, avail_);
    }

    operator View<const T, R>() const { return View<const T, R>(p_, ext_, avail_); }

private:
    template <class... I>
    long offset(I... i) const {
        long idx[] = {i...};
        long o = 0, m = 1;
        for (int d = 0; d < R; ++d) {
            // The last extent is the one the storage allows (assumed size).
            if (d < R - 1) KORVAN_IDX_CHECK(idx[d], ext_[d]);
            o += (idx[d] - 1) * m;
            m *= ext_[d];
        }
#ifdef KORVAN_BOUNDS_CHECK
        if (idx[R - 1] < 1 || o >= avail_) bounds_fail("view", o + 1, avail_);
#endif
        return o;
    }

    T* p_ = nullptr;
    std::array<int32_t, R> ext_{};
    int32_t avail_ = 0;
};

template <class T>
using V1 = View<T, 1>;
template <class T>
using V2 = View<T, 2>;
template <class T>
using V3 = View<T, 3>;
template <class T>
using V4 = View<T, 4>;

template <class T, int... D>
class Array {
public:
    static constexpr int R = sizeof...(D);
    static constexpr int32_t N = (D * ...);

    template <class... I>
    T& operator()(I... i) {
        return a_[offset(static_cast<long>(i)...)];
    }
    template <class... I>
    const T& operator()(I... i) const {
        return a_[offset(static_cast<long>(i)...)];
    }

    View<T, R> view() { return View<T, R>(a_.data(), {D...}, N); }
    View<const T, R> view() const { return View<const T, R>(a_.data(), {D...}, N); }
    operator View<T, R>() { return view(); }
    operator View<const T, R>() const { return view(); }

    // As View::from: a start one past the last element gives an empty view.
    template <class... I>
    View<T, 1> from(I... i) {
        static constexpr int32_t ext[] = {D...};
        long o = start_offset(ext, N, static_cast<long>(i)...);
        int32_t rest = N - static_cast<int32_t>(o);
        return View<T, 1>(a_.data() + o, {rest}, rest);
    }
    template <class... I>
    View<const T, 1> from(I... i) const {
        static constexpr int32_t ext[] = {D...};
        long o = start_offset(ext, N, static_cast<long>(i)...);
        int32_t rest = N - static_cast<int32_t>(o);
        return View<const T, 1>(a_.data() + o, {rest}, rest);
    }

    T* data() { return a_.data(); }
    const T* data() const { return a_.data(); }
    static constexpr int32_t size() { return N; }
    void fill(const T& v) { a_.fill(v); }

private:
    template <class... I>
    static long offset(I... i) {
        static_assert(sizeof...(I) == R, "wrong number of indices");
        constexpr long ext[] = {D...};
        return element_offset(ext, i...);
    }

    std::array<T, static_cast<size_t>(N)> a_{};
};

// An array whose extents are set at run time (all elements zero, or as the
// type constructs them), with the indexing and the views of `Array`.  Its
// storage is one block on the heap; copies are deep.
template <class T, int R>
class DynArray {
public:
    DynArray() = default;
    template <class... E>
    explicit DynArray(E... e) {
        resize(e...);
    }
    DynArray(const DynArray& o) : ext_(o.ext_), n_(o.n_), a_(o.n_ > 0 ? new T[o.n_] : nullptr) {
        std::copy(o.a_.get(), o.a_.get() + n_, a_.get());
    }
    DynArray(DynArray&&) noexcept = default;
    DynArray& operator=(const DynArray& o) {
        if (this == &o) return *this;
        if (n_ != o.n_) {
            a_.reset(o.n_ > 0 ? new T[o.n_] : nullptr);
            n_ = o.n_;
        }
        ext_ = o.ext_;
        std::copy(o.a_.get(), o.a_.get() + n_, a_.get());
        return *this;
    }
    DynArray& operator=(DynArray&&) noexcept = default;

    // New extents; every element is set anew.  The storage must stay
    // within the count a view can address.
    template <class... E>
    void resize(E... e) {
        static_assert(sizeof...(E) == R, "wrong number of extents");
        ext_ = {static_cast<int32_t>(e)...};
        long n = 1;
        for (auto v : ext_) {
            if (v < 0) bounds_fail("negative extent", v, 0);
            n *= v;
        }
        if (n > INT32_MAX) bounds_fail("storage", n, INT32_MAX);
        a_.reset(n > 0 ? new T[static_cast<size_t>(n)]() : nullptr);
        n_ = static_cast<int32_t>(n);
    }

    template <class... I>
    T& operator()(I... i) {
        return a_[offset(static_cast<long>(i)...)];
    }
    template <class... I>
    const T& operator()(I... i) const {
        return a_[offset(static_cast<long>(i)...)];
    }

    View<T, R> view() { return View<T, R>(a_.get(), ext_, n_); }
    View<const T, R> view() const { return View<const T, R>(a_.get(), ext_, n_); }
    operator View<T, R>() { return view(); }
    operator View<const T, R>() const { return view(); }

    // As View::from: a start one past the last element gives an empty view.
    template <class... I>
    View<T, 1> from(I... i) {
        long o = start_offset(ext_.data(), n_, static_cast<long>(i)...);
        int32_t rest = n_ - static_cast<int32_t>(o);
        return View<T, 1>(a_.get() + o, {rest}, rest);
    }
    template <class... I>
    View<const T, 1> from(I... i) const {
        long o = start_offset(ext_.data(), n_, static_cast<long>(i)...);
        int32_t rest = n_ - static_cast<int32_t>(o);
        return View<const T, 1>(a_.get() + o, {rest}, rest);
    }

    T* data() { return a_.get(); }
    const T* data() const { return a_.get(); }
    int32_t size() const { return n_; }
    int32_t extent(int d) const { return ext_[d]; }
    void fill(const T& v) { std::fill(a_.get(), a_.get() + n_, v); }

private:
    template <class... I>
    long offset(I... i) const {
        static_assert(sizeof...(I) == R, "wrong number of indices");
        return element_offset(ext_.data(), i...);
    }

    std::array<int32_t, R> ext_{};
    int32_t n_ = 0;
    std::unique_ptr<T[]> a_;
};

}  // namespace korvan
