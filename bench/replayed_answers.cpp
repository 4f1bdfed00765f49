// A callable for the bench that answers polyweave's questions from a list, in order,
// without looking at its arguments: the operation of a clip call whose questions
// are known, at next to no cost. It takes the argument tuple as the interpreter
// hands it over (a C callable gets the module's own tuple, unpacked by nothing), so
// a call with it costs the core, the argument tuples and a list look-up per
// question.
#define PY_SSIZE_T_CLEAN
#include <Python.h>

namespace {

struct Answers {
    PyObject_HEAD PyObject* list;
    Py_ssize_t next;
};

PyObject* answers_new(PyTypeObject* type, PyObject* args, PyObject* kwargs) {
    PyObject* list = nullptr;
    static const char* names[] = {"answers", nullptr};
    if (!PyArg_ParseTupleAndKeywords(args, kwargs, "O!:Answers", const_cast<char**>(names), &PyList_Type,
                                     &list))
        return nullptr;
    Answers* self = reinterpret_cast<Answers*>(type->tp_alloc(type, 0));
    if (!self) return nullptr;
    Py_INCREF(list);
    self->list = list;
    self->next = 0;
    return reinterpret_cast<PyObject*>(self);
}

void answers_dealloc(PyObject* self) {
    Py_XDECREF(reinterpret_cast<Answers*>(self)->list);
    Py_TYPE(self)->tp_free(self);
}

// The next answer of the list, whatever the arguments; IndexError past its end.
PyObject* answers_call(PyObject* self, PyObject*, PyObject*) {
    Answers* a = reinterpret_cast<Answers*>(self);
    if (a->next >= PyList_GET_SIZE(a->list)) {
        PyErr_SetString(PyExc_IndexError, "no answer left");
        return nullptr;
    }
    PyObject* answer = PyList_GET_ITEM(a->list, a->next++);
    Py_INCREF(answer);
    return answer;
}

// Filled in by the module's initialisation, member by member.
PyTypeObject answers_type;

PyModuleDef module_def = {
    PyModuleDef_HEAD_INIT, "replayed_answers", nullptr, -1, nullptr, nullptr, nullptr, nullptr, nullptr};

}  // namespace

PyMODINIT_FUNC PyInit_replayed_answers(void) {
    Py_SET_REFCNT(&answers_type, 1);
    answers_type.tp_name = "replayed_answers.Answers";
    answers_type.tp_basicsize = sizeof(Answers);
    answers_type.tp_flags = Py_TPFLAGS_DEFAULT;
    answers_type.tp_new = answers_new;
    answers_type.tp_dealloc = answers_dealloc;
    answers_type.tp_call = answers_call;
    if (PyType_Ready(&answers_type) < 0) return nullptr;
    PyObject* module = PyModule_Create(&module_def);
    if (!module) return nullptr;
    Py_INCREF(&answers_type);
    if (PyModule_AddObject(module, "Answers", reinterpret_cast<PyObject*>(&answers_type)) < 0) {
        Py_DECREF(&answers_type);
        Py_DECREF(module);
        return nullptr;
    }
    return module;
}
