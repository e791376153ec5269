# Pretty-printers and xmethods for the ZYMTarnelIfc types: the feature list shows its size,
# capacity, storage mode and elements, and answers `l[i]` (1-based) and `l.Size()`; a smart
# pointer (any ZYM..._var) shows the object it holds, or null.
#
# An installed library loads this module by itself (gdb's auto-load directory). By hand:
#   source <prefix>/share/ZYMTarnelIfc/gdb/zym_printers.py
#
# The list's class debug information is emitted only inside the library, with its key function,
# so a program that uses a release library sees an incomplete type. The list is then read at
# the offsets that the library pins with static_asserts: the virtual-table pointer, int _Size,
# int _Capacity, the one-slot small buffer _SB, and the slot pointer _Storage.
import re

import gdb
import gdb.printing
import gdb.xmethod

LIST_TYPE = "ZYMListValZYMIMmiMechanicalFeature_var"
ELEMENT_TYPE = "ZYMIMmiMechanicalFeature_var"


def _held_object(pointer):
    """The most-derived object behind an interface pointer, or None when it cannot be read."""
    try:
        dynamic = pointer.dynamic_type
        if dynamic.code == gdb.TYPE_CODE_PTR and dynamic.target().strip_typedefs() != \
                pointer.type.target().strip_typedefs():
            return pointer.cast(dynamic).dereference()
        return pointer.dereference()
    except gdb.error:
        return None


class SmartPointerPrinter:
    """A _var: one interface pointer, null when empty."""

    def __init__(self, value):
        self.value = value
        self.pointer = value["_Ptr"]

    def to_string(self):
        if int(self.pointer) == 0:
            return "null"
        dynamic = self.pointer.dynamic_type
        name = dynamic.target().name if dynamic.code == gdb.TYPE_CODE_PTR else None
        return "0x%x -> %s" % (int(self.pointer), name or "object")

    def children(self):
        if int(self.pointer) == 0:
            return
        held = _held_object(self.pointer)
        if held is not None:
            yield "object", held


def _class_type(value):
    """The class type of a list value or of a reference to one."""
    type_ = value.type.strip_typedefs()
    if type_.code == gdb.TYPE_CODE_REF:
        type_ = type_.target().strip_typedefs()
    return type_


class ListView:
    """The four data members of a list, from its debug information or its pinned layout.

    Invariant: size and capacity are the list's ints (capacity unmarked, with sorting telling
    whether QuickSort had marked it), small and storage its slot addresses as read when the
    view was made; slot(i) is the element in slot i, counted from 0.
    """

    def __init__(self, value):
        # Printers get the list or a reference to it; xmethods get the `this` pointer.
        if value.type.strip_typedefs().code in (gdb.TYPE_CODE_REF, gdb.TYPE_CODE_PTR):
            value = value.referenced_value()
        self.element = gdb.lookup_type(ELEMENT_TYPE)
        if any(field.name == "_Size" for field in _class_type(value).fields()):
            self.size = int(value["_Size"])
            self.capacity = int(value["_Capacity"])
            self.small = int(value["_SB"].address)
            self.storage = int(value["_Storage"])
            self._unmark()
            return
        if value.address is None:
            raise gdb.error("%s is not in memory" % LIST_TYPE)
        word = gdb.lookup_type("void").pointer().sizeof
        int_ = gdb.lookup_type("int")
        base = int(value.address)
        self.size = int(self._at(base + word, int_))
        self.capacity = int(self._at(base + word + int_.sizeof, int_))
        self.small = base + word + 2 * int_.sizeof
        self.storage = int(self._at(self.small + self.element.sizeof,
                                    gdb.lookup_type("void").pointer()))
        self._unmark()

    def _unmark(self):
        # While QuickSort runs, _Capacity holds its bitwise complement: a stop inside a
        # comparison shows the list being sorted, not an invalid one.
        self.sorting = self.capacity < 1
        if self.sorting:
            self.capacity = ~self.capacity

    @staticmethod
    def _at(address, type_):
        return gdb.Value(address).cast(type_.pointer()).dereference()

    def slot(self, index):
        return self._at(self.storage + index * self.element.sizeof, self.element)

    def mode(self):
        if self.capacity == 1 and self.storage == self.small:
            return "small buffer"
        if self.capacity >= 2 and self.storage != self.small:
            return "block"
        return "inconsistent"

    def valid(self):
        # A list not yet constructed, or overwritten, breaks 0 <= _Size <= _Capacity, 1 <= _Capacity.
        return 0 <= self.size <= self.capacity and self.capacity >= 1 and \
            self.mode() != "inconsistent"


class FeatureListPrinter:
    """ZYMListValZYMIMmiMechanicalFeature_var: size, capacity, storage mode and elements."""

    def __init__(self, value):
        self.view = ListView(value)

    def to_string(self):
        view = self.view
        if not view.valid():
            return "%s (invalid: size %d, capacity %d)" % (LIST_TYPE, view.size, view.capacity)
        return "%s of size %d, capacity %d, %s%s" % (LIST_TYPE, view.size, view.capacity,
                                                      view.mode(),
                                                      ", being sorted" if view.sorting else "")

    def children(self):
        if not self.view.valid():
            return
        for index in range(self.view.size):
            yield "[%d]" % (index + 1), self.view.slot(index)


def _lookup(value):
    type_ = _class_type(value)
    name = type_.tag or type_.name
    if not name:
        return None
    if name == LIST_TYPE:
        return FeatureListPrinter(value)
    if re.match(r"^ZYM\w*_var$", name):
        return SmartPointerPrinter(value)
    return None


class _ElementWorker(gdb.xmethod.XMethodWorker):
    """l[i]: the element at 1-based position i, an error outside 1..Size()."""

    def get_arg_types(self):
        return gdb.lookup_type("int")

    def get_result_type(self, obj, pos):
        return gdb.lookup_type(ELEMENT_TYPE)

    def __call__(self, obj, pos):
        view = ListView(obj)
        pos = int(pos)
        if not view.valid():
            raise gdb.GdbError("%s is invalid: size %d, capacity %d" %
                               (LIST_TYPE, view.size, view.capacity))
        if not 1 <= pos <= view.size:
            raise gdb.GdbError("position %d is outside 1..%d" % (pos, view.size))
        return view.slot(pos - 1)


class _SizeWorker(gdb.xmethod.XMethodWorker):
    """l.Size(): the number of elements."""

    def get_arg_types(self):
        return None

    def get_result_type(self, obj):
        return gdb.lookup_type("int")

    def __call__(self, obj):
        return gdb.Value(ListView(obj).size).cast(gdb.lookup_type("int"))


class _ListMatcher(gdb.xmethod.XMethodMatcher):
    _WORKERS = {"operator[]": _ElementWorker, "Size": _SizeWorker}

    def __init__(self):
        super().__init__("ZYMTarnelIfc list")
        self.methods = [gdb.xmethod.XMethod(name) for name in self._WORKERS]

    def match(self, class_type, method_name):
        if (class_type.strip_typedefs().tag or "") != LIST_TYPE:
            return None
        for method in self.methods:
            if method.name == method_name and method.enabled:
                return self._WORKERS[method_name]()
        return None


def register(objfile=None):
    """Adds the printers and xmethods to `objfile`, or to every program when it is None."""
    gdb.printing.register_pretty_printer(objfile, _lookup, replace=True)
    gdb.xmethod.register_xmethod_matcher(objfile, _ListMatcher(), replace=True)


# Sourced by hand, the module registers for the current objfile (every program when none);
# imported from an auto-load script, that script registers for the library.
if __name__ == "__main__":
    register(gdb.current_objfile())
