/* -----------------------------------------------------------------------------
 * pyiterators.swg
 *
 * Implement a python 'output' iterator for Python 2.2 or higher.
 *
 * Users can derive form the SwigPyIterator to implement their
 * own iterators. As an example (real one since we use it for STL/STD
 * containers), the template SwigPyIterator_T does the
 * implementation for generic C++ iterators.
 *
 * The engine's copy of SWIG 4.1's file. A position records its container and the
 * container's change count (conventions.i) when it is made: by the container's iteration
 * (from the container object it iterates) or by a member returning a position (bound by the
 * typemaps of pycontainer.swg). Using a position after its container changed or was freed
 * raises ValueError "stale container position" (StalePosition), without touching the
 * container; distance and equality refuse a position of another container or a stale one
 * with their argument's TypeError (ForeignPosition). Positions made by members stop at the
 * container's ends like the iteration's.
 * ----------------------------------------------------------------------------- */

%include <std_common.i>

%fragment("SwigPyIterator","header",fragment="<stddef.h>") {
namespace swig {
  struct stop_iteration {
  };

  struct SwigPyIterator {
  private:
    SwigPtr_PyObject _seq;
    const void *_owner;
    uint64_t _generation;

  protected:
    SwigPyIterator(PyObject *seq) : _seq(seq), _owner(0), _generation(0)
    {
      SwigPyObject *container = seq ? SWIG_Python_GetSwigThis(seq) : 0;
      if (container && container->ptr) bind(container->ptr);
    }

    // REQUIRES: the position was made of a live container with this change count.
    void check() const
    {
      if (_owner && !ovpy::Fresh(_owner, _generation)) throw ovpy::StalePosition();
    }

    // The other position of a distance or a comparison.
    void check_other(const SwigPyIterator &other) const
    {
      if (other._owner != _owner || (other._owner && !ovpy::Fresh(other._owner, other._generation)))
        throw ovpy::ForeignPosition();
    }
      
  public:
    virtual ~SwigPyIterator() {}

    void bind(const void *container)
    {
      _owner = container;
      _generation = ovpy::Track(container);
    }

    // Whether the position was made of `container` since its last change.
    bool belongs_to(const void *container) const
    {
      return _owner == container && ovpy::Fresh(_owner, _generation);
    }

    // Access iterator method, required by Python
    virtual PyObject *value() const = 0;

    // Forward iterator method, required by Python
    virtual SwigPyIterator *incr(size_t n = 1) = 0;
    
    // Backward iterator method, very common in C++, but not required in Python
    virtual SwigPyIterator *decr(size_t /*n*/ = 1)
    {
      throw stop_iteration();
    }

    // Random access iterator methods, but not required in Python
    virtual ptrdiff_t distance(const SwigPyIterator &/*x*/) const
    {
      throw std::invalid_argument("operation not supported");
    }

    virtual bool equal (const SwigPyIterator &/*x*/) const
    {
      throw std::invalid_argument("operation not supported");
    }
    
    // C++ common/needed methods
    virtual SwigPyIterator *copy() const = 0;

    PyObject *next()     
    {
      SWIG_PYTHON_THREAD_BEGIN_BLOCK; // disable threads       
      PyObject *obj = value();
      incr();       
      SWIG_PYTHON_THREAD_END_BLOCK; // re-enable threads
      return obj;     
    }

    /* Make an alias for Python 3.x */
    PyObject *__next__()
    {
      return next();
    }

    PyObject *previous()
    {
      SWIG_PYTHON_THREAD_BEGIN_BLOCK; // disable threads       
      decr();
      PyObject *obj = value();
      SWIG_PYTHON_THREAD_END_BLOCK; // re-enable threads       
      return obj;
    }

    SwigPyIterator *advance(ptrdiff_t n)
    {
      return  (n > 0) ?  incr(n) : decr(-n);
    }
      
    bool operator == (const SwigPyIterator& x)  const
    {
      return equal(x);
    }
      
    bool operator != (const SwigPyIterator& x) const
    {
      return ! operator==(x);
    }
      
    SwigPyIterator& operator += (ptrdiff_t n)
    {
      return *advance(n);
    }

    SwigPyIterator& operator -= (ptrdiff_t n)
    {
      return *advance(-n);
    }
      
    SwigPyIterator* operator + (ptrdiff_t n) const
    {
      return copy()->advance(n);
    }

    SwigPyIterator* operator - (ptrdiff_t n) const
    {
      return copy()->advance(-n);
    }
      
    ptrdiff_t operator - (const SwigPyIterator& x) const
    {
      return x.distance(*this);
    }
      
    static swig_type_info* descriptor() {
      static int init = 0;
      static swig_type_info* desc = 0;
      if (!init) {
	desc = SWIG_TypeQuery("swig::SwigPyIterator *");
	init = 1;
      }	
      return desc;
    }    
  };

%#if defined(SWIGPYTHON_BUILTIN)
  inline PyObject* make_output_iterator_builtin (PyObject *pyself)
  {
    Py_INCREF(pyself);
    return pyself;
  }
%#endif
}
}

%fragment("SwigPyIterator_T","header",fragment="<stddef.h>",fragment="SwigPyIterator",fragment="StdTraits",fragment="StdIteratorTraits") {
namespace swig {
  template<typename OutIterator>
  class SwigPyIterator_T :  public SwigPyIterator
  {
  public:
    typedef OutIterator out_iterator;
    typedef typename std::iterator_traits<out_iterator>::value_type value_type;    
    typedef SwigPyIterator_T<out_iterator> self_type;

    SwigPyIterator_T(out_iterator curr, PyObject *seq)
      : SwigPyIterator(seq), current(curr)
    {
    }

    const out_iterator& get_current() const
    {
      return current;
    }

    
    bool equal (const SwigPyIterator &iter) const
    {
      check();
      const self_type *iters = dynamic_cast<const self_type *>(&iter);
      if (iters) {
	check_other(iter);
	return (current == iters->get_current());
      } else {
	throw std::invalid_argument("bad iterator type");
      }
    }
    
    ptrdiff_t distance(const SwigPyIterator &iter) const
    {
      check();
      const self_type *iters = dynamic_cast<const self_type *>(&iter);
      if (iters) {
	check_other(iter);
	return std::distance(current, iters->get_current());
      } else {
	throw std::invalid_argument("bad iterator type");
      }
    }    
    
  protected:
    out_iterator current;
  };
  
  template <class ValueType>
  struct from_oper 
  {
    typedef const ValueType& argument_type;
    typedef PyObject *result_type;
    result_type operator()(argument_type v) const
    {
      return swig::from(v);
    }
  };

  template<typename OutIterator, 
	   typename ValueType = typename std::iterator_traits<OutIterator>::value_type,
	   typename FromOper = from_oper<ValueType> >
  class SwigPyForwardIteratorOpen_T :  public SwigPyIterator_T<OutIterator>
  {
  public:
    FromOper from;
    typedef OutIterator out_iterator;
    typedef ValueType value_type;
    typedef SwigPyIterator_T<out_iterator>  base;
    typedef SwigPyForwardIteratorOpen_T<OutIterator, ValueType, FromOper> self_type;
    
    SwigPyForwardIteratorOpen_T(out_iterator curr, PyObject *seq)
      : SwigPyIterator_T<OutIterator>(curr, seq)
    {
    }
    
    PyObject *value() const {
      base::check();
      return from(static_cast<const value_type&>(*(base::current)));
    }
    
    SwigPyIterator *copy() const
    {
      base::check();
      return new self_type(*this);
    }

    SwigPyIterator *incr(size_t n = 1)
    {
      base::check();
      while (n--) {
	++base::current;
      }
      return this;
    }

  };

  template<typename OutIterator, 
	   typename ValueType = typename std::iterator_traits<OutIterator>::value_type,
	   typename FromOper = from_oper<ValueType> >
  class SwigPyIteratorOpen_T :  public SwigPyForwardIteratorOpen_T<OutIterator, ValueType, FromOper>
  {
  public:
    FromOper from;
    typedef OutIterator out_iterator;
    typedef ValueType value_type;
    typedef SwigPyIterator_T<out_iterator>  base;
    typedef SwigPyIteratorOpen_T<OutIterator, ValueType, FromOper> self_type;
    
    SwigPyIteratorOpen_T(out_iterator curr, PyObject *seq)
      : SwigPyForwardIteratorOpen_T<OutIterator>(curr, seq)
    {
    }

    // A copy (and so `position + n`, `position - n`) keeps the kind that steps back.
    SwigPyIterator *copy() const
    {
      base::check();
      return new self_type(*this);
    }

    SwigPyIterator *decr(size_t n = 1)
    {
      base::check();
      while (n--) {
	--base::current;
      }
      return this;
    }
  };

  template<typename OutIterator, 
	   typename ValueType = typename std::iterator_traits<OutIterator>::value_type,
	   typename FromOper = from_oper<ValueType> >
  class SwigPyForwardIteratorClosed_T :  public SwigPyIterator_T<OutIterator>
  {
  public:
    FromOper from;
    typedef OutIterator out_iterator;
    typedef ValueType value_type;
    typedef SwigPyIterator_T<out_iterator>  base;    
    typedef SwigPyForwardIteratorClosed_T<OutIterator, ValueType, FromOper> self_type;
    
    SwigPyForwardIteratorClosed_T(out_iterator curr, out_iterator first, out_iterator last, PyObject *seq)
      : SwigPyIterator_T<OutIterator>(curr, seq), begin(first), end(last)
    {
    }
    
    PyObject *value() const {
      base::check();
      if (base::current == end) {
	throw stop_iteration();
      } else {
	return from(static_cast<const value_type&>(*(base::current)));
      }
    }
    
    SwigPyIterator *copy() const
    {
      base::check();
      return new self_type(*this);
    }

    SwigPyIterator *incr(size_t n = 1)
    {
      base::check();
      while (n--) {
	if (base::current == end) {
	  throw stop_iteration();
	} else {
	  ++base::current;
	}
      }
      return this;
    }

  protected:
    out_iterator begin;
    out_iterator end;
  };

  template<typename OutIterator, 
	   typename ValueType = typename std::iterator_traits<OutIterator>::value_type,
	   typename FromOper = from_oper<ValueType> >
  class SwigPyIteratorClosed_T :  public SwigPyForwardIteratorClosed_T<OutIterator,ValueType,FromOper>
  {
  public:
    FromOper from;
    typedef OutIterator out_iterator;
    typedef ValueType value_type;
    typedef SwigPyIterator_T<out_iterator>  base;
    typedef SwigPyForwardIteratorClosed_T<OutIterator, ValueType, FromOper> base0;
    typedef SwigPyIteratorClosed_T<OutIterator, ValueType, FromOper> self_type;
    
    SwigPyIteratorClosed_T(out_iterator curr, out_iterator first, out_iterator last, PyObject *seq)
      : SwigPyForwardIteratorClosed_T<OutIterator,ValueType,FromOper>(curr, first, last, seq)
    {
    }

    // A copy (and so `position + n`, `position - n`) keeps the kind that steps back.
    SwigPyIterator *copy() const
    {
      base::check();
      return new self_type(*this);
    }

    SwigPyIterator *decr(size_t n = 1)
    {
      base::check();
      while (n--) {
	if (base::current == base0::begin) {
	  throw stop_iteration();
	} else {
	  --base::current;
	}
      }
      return this;
    }
  };


  template<typename OutIter>
  inline SwigPyIterator*
  make_output_forward_iterator(const OutIter& current, const OutIter& begin,const OutIter& end, PyObject *seq = 0)
  {
    return new SwigPyForwardIteratorClosed_T<OutIter>(current, begin, end, seq);
  }

  template<typename OutIter>
  inline SwigPyIterator*
  make_output_iterator(const OutIter& current, const OutIter& begin,const OutIter& end, PyObject *seq = 0)
  {
    return new SwigPyIteratorClosed_T<OutIter>(current, begin, end, seq);
  }

  template<typename OutIter>
  inline SwigPyIterator*
  make_output_forward_iterator(const OutIter& current, PyObject *seq = 0)
  {
    return new SwigPyForwardIteratorOpen_T<OutIter>(current, seq);
  }

  template<typename OutIter>
  inline SwigPyIterator*
  make_output_iterator(const OutIter& current, PyObject *seq = 0)
  {
    return new SwigPyIteratorOpen_T<OutIter>(current, seq);
  }

  // The ends of `container` in the direction and constness of OutIter.
  template<typename OutIter, typename Container>
  inline std::pair<OutIter, OutIter>
  position_ends(Container* container)
  {
    typedef typename std::remove_const<Container>::type plain;
    const plain* constant = container;
    if constexpr (std::is_same<OutIter, typename plain::reverse_iterator>::value) {
      return std::make_pair(const_cast<plain*>(constant)->rbegin(), const_cast<plain*>(constant)->rend());
    } else if constexpr (std::is_same<OutIter, typename plain::const_reverse_iterator>::value) {
      return std::make_pair(constant->rbegin(), constant->rend());
    } else if constexpr (std::is_same<OutIter, typename plain::const_iterator>::value) {
      return std::make_pair(constant->begin(), constant->end());
    } else {
      return std::make_pair(const_cast<plain*>(constant)->begin(), const_cast<plain*>(constant)->end());
    }
  }

  // A position that a member of `container` answers: bound to the container and stopping
  // at its ends.
  template<typename OutIter, typename Container>
  inline SwigPyIterator*
  make_position(const OutIter& current, Container* container)
  {
    const std::pair<OutIter, OutIter> ends = position_ends<OutIter>(container);
    SwigPyIterator* position = new SwigPyIteratorClosed_T<OutIter>(current, ends.first, ends.second, 0);
    position->bind(container);
    return position;
  }

  constexpr bool erases(std::string_view symbol)
  {
    return symbol.size() >= 6 && symbol.substr(symbol.size() - 6) == "_erase";
  }

  // Whether `last` is reached from `first` in `container`, both being its positions.
  template<typename Iter, typename Container>
  inline bool
  range_in_order(const Iter& first, const Iter& last, Container& container)
  {
    typedef typename std::iterator_traits<Iter>::iterator_category category;
    if constexpr (std::is_base_of<std::random_access_iterator_tag, category>::value) {
      return first <= last;
    } else {
      for (Iter it = first; it != container.end(); ++it) {
        if (it == last) return true;
      }
      return last == container.end();
    }
  }

}
}


%fragment("SwigPyIterator");
namespace swig 
{
  /*
    Throw a StopIteration exception
  */
  %ignore stop_iteration;
  struct stop_iteration {};
  
  %typemap(throws) stop_iteration {
    (void)$1;
    SWIG_SetErrorObj(PyExc_StopIteration, SWIG_Py_Void());
    SWIG_fail;
  }

  /* 
     Mark methods that return new objects
  */
  %newobject SwigPyIterator::copy;
  %newobject SwigPyIterator::operator + (ptrdiff_t n) const;
  %newobject SwigPyIterator::operator - (ptrdiff_t n) const;

  %nodirector SwigPyIterator;

#if defined(SWIGPYTHON_BUILTIN)
  %feature("python:tp_iter") SwigPyIterator "&swig::make_output_iterator_builtin";
  %feature("python:slot", "tp_iternext", functype="iternextfunc") SwigPyIterator::__next__;
#else
  %extend SwigPyIterator {
  %pythoncode %{def __iter__(self):
    return self%}
  }
#endif

  %catches(swig::stop_iteration) SwigPyIterator::value() const;
  %catches(swig::stop_iteration) SwigPyIterator::incr(size_t n = 1);
  %catches(swig::stop_iteration) SwigPyIterator::decr(size_t n = 1);
  %catches(std::invalid_argument) SwigPyIterator::distance(const SwigPyIterator &x) const;
  %catches(std::invalid_argument) SwigPyIterator::equal (const SwigPyIterator &x) const;
  %catches(swig::stop_iteration) SwigPyIterator::__next__();
  %catches(swig::stop_iteration) SwigPyIterator::next();
  %catches(swig::stop_iteration) SwigPyIterator::previous();
  %catches(swig::stop_iteration) SwigPyIterator::advance(ptrdiff_t n);
  %catches(swig::stop_iteration) SwigPyIterator::operator += (ptrdiff_t n);
  %catches(swig::stop_iteration) SwigPyIterator::operator -= (ptrdiff_t n);
  %catches(swig::stop_iteration) SwigPyIterator::operator + (ptrdiff_t n) const;
  %catches(swig::stop_iteration) SwigPyIterator::operator - (ptrdiff_t n) const;

  /* The operators are the module's functions too: called directly, a wrong argument is an
     error like any other (TypeError), not SWIG's NotImplemented, which the functions could
     not answer without leaving an error set. The class answers NotImplemented for an operand
     it cannot take, as Python's operator protocol expects; a stale position still raises. */
  %feature("python:maybecall", "0") SwigPyIterator::operator ==;
  %feature("python:maybecall", "0") SwigPyIterator::operator !=;
  %feature("python:maybecall", "0") SwigPyIterator::operator +;
  %feature("python:maybecall", "0") SwigPyIterator::operator -;
  %feature("shadow") SwigPyIterator::operator == %{
def __eq__(self, x):
    try:
        return $action(self, x)
    except TypeError:
        return NotImplemented
%}
  %feature("shadow") SwigPyIterator::operator != %{
def __ne__(self, x):
    try:
        return $action(self, x)
    except TypeError:
        return NotImplemented
%}
  %feature("shadow") SwigPyIterator::operator + %{
def __add__(self, n):
    try:
        return $action(self, n)
    except TypeError:
        return NotImplemented
%}
  %feature("shadow") SwigPyIterator::operator - %{
def __sub__(self, *args):
    try:
        return $action(self, *args)
    except TypeError:
        return NotImplemented
%}

  struct SwigPyIterator
  {
  protected:
    SwigPyIterator(PyObject *seq);

  public:
    virtual ~SwigPyIterator();

    // Access iterator method, required by Python
    virtual PyObject *value() const = 0;

    // Forward iterator method, required by Python
    virtual SwigPyIterator *incr(size_t n = 1) = 0;
    
    // Backward iterator method, very common in C++, but not required in Python
    virtual SwigPyIterator *decr(size_t n = 1);

    // Random access iterator methods, but not required in Python
    virtual ptrdiff_t distance(const SwigPyIterator &x) const;

    virtual bool equal (const SwigPyIterator &x) const;
    
    // C++ common/needed methods
    virtual SwigPyIterator *copy() const = 0;

    PyObject *next();
    PyObject *__next__();
    PyObject *previous();
    SwigPyIterator *advance(ptrdiff_t n);

    bool operator == (const SwigPyIterator& x)  const;
    bool operator != (const SwigPyIterator& x) const;
    SwigPyIterator& operator += (ptrdiff_t n);
    SwigPyIterator& operator -= (ptrdiff_t n);
    SwigPyIterator* operator + (ptrdiff_t n) const;
    SwigPyIterator* operator - (ptrdiff_t n) const;
    ptrdiff_t operator - (const SwigPyIterator& x) const;
  };
}

