"""A stand-in for the C library: it exports every function of the table,
records each call with the arguments that reached it, and answers 0 (or what
`answers` says: a value, or a function of the arguments; getLinkEventFd
answers -1, no descriptor). getNumRobots,
which the binding asks for the length of per-robot arrays, is answered and
not recorded: it is the binding's look, not the program's call."""
from quibolink._functions import FUNCTIONS

UNRECORDED = ("getNumRobots",)


class RecordingLibrary:
    def __init__(self, missing=(), **answers):
        self.calls = []
        # No event descriptor: the package's waits use waitForExchange() instead.
        self.answers = {"quibolinkVersion": b"9.9.9", "getLinkEventFd": -1, **answers}
        for name, _, _ in FUNCTIONS:
            if name not in missing:
                setattr(self, name, self._function(name))

    def _function(self, name):
        def function(*args):
            if name not in UNRECORDED:
                self.calls.append((name, args))
            answer = self.answers.get(name, 0)
            return answer(*args) if callable(answer) else answer
        return function

    def names(self):
        """The functions called, in order."""
        return [name for name, _ in self.calls]
