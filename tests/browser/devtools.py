"""A small DevTools protocol client for a headless Chromium, standard library only.

The browser is started with --remote-debugging-pipe: it reads commands from its fd 3 and
writes answers and events to its fd 4, each message one JSON text ended by a NUL byte, so no
websocket is needed. Every wait has a deadline; a browser that stops answering raises
DevToolsTimeout instead of hanging the caller.
"""

import fcntl
import json
import os
import select
import shutil
import subprocess
import tempfile
import time

# Names the browser is installed under, most specific first (Debian: chromium-headless-shell
# or chromium).
BROWSER_NAMES = ("chromium-headless-shell", "chromium", "chromium-browser")


class DevToolsError(Exception):
    """The browser answered a command with an error, or stopped."""


class DevToolsTimeout(DevToolsError):
    """No answer within the deadline."""


def find_browser():
    """The browser's path: $MORVANE_BROWSER when set (a name that is no program there is an
    error, not a missing browser), else the first name found on PATH, else None."""
    given = os.environ.get("MORVANE_BROWSER")
    if given:
        if not os.access(given, os.X_OK):
            raise DevToolsError("MORVANE_BROWSER=%s is no program" % given)
        return given
    for name in BROWSER_NAMES:
        path = shutil.which(name)
        if path:
            return path
    return None


def _high_fd(fd):
    moved = fcntl.fcntl(fd, fcntl.F_DUPFD_CLOEXEC, 10)
    os.close(fd)
    return moved


class Browser:
    """One browser process with a private profile folder, removed on close()."""

    def __init__(self, binary, timeout=30.0, extra_args=()):
        self.timeout = timeout
        self.events = []           # every event received, in order: (sessionId, method, params)
        self._answers = {}
        self._next_id = 0
        self._buffer = b""
        self.profile = tempfile.mkdtemp(prefix="morvane-browser-")
        args = [
            binary,
            "--headless",
            "--remote-debugging-pipe",
            "--user-data-dir=" + self.profile,
            "--no-first-run",
            "--no-default-browser-check",
            "--disable-gpu",
            "--disable-extensions",
            "--disable-background-networking",
            "--disable-sync",
            "--disable-component-update",
            "--mute-audio",
            *extra_args,
            "about:blank",
        ]
        # Chromium refuses to start its sandbox under uid 0 (test containers often run as
        # root); only then is it turned off. The pages opened are the test's own files.
        if os.geteuid() == 0:
            args.insert(1, "--no-sandbox")
        # The pipe ends are moved above fd 4 first, so that placing them on 3 and 4 in the
        # child never overwrites one with the other.
        to_browser_r, self._to_browser = map(_high_fd, os.pipe())
        self._from_browser, from_browser_w = map(_high_fd, os.pipe())

        def child_fds():
            os.dup2(to_browser_r, 3)
            os.dup2(from_browser_w, 4)

        self.log_path = os.path.join(self.profile, "stderr.log")
        with open(self.log_path, "wb") as log:
            self.process = subprocess.Popen(args, stdin=subprocess.DEVNULL, stdout=log, stderr=log,
                                            pass_fds=(3, 4), preexec_fn=child_fds)
        os.close(to_browser_r)
        os.close(from_browser_w)

    # -- messages ---------------------------------------------------------------------------

    def send(self, method, params=None, session=None):
        """Sends a command and returns its id without waiting."""
        self._next_id += 1
        message = {"id": self._next_id, "method": method, "params": params or {}}
        if session:
            message["sessionId"] = session
        data = json.dumps(message).encode("utf-8") + b"\0"
        while data:
            _, ready, _ = select.select([], [self._to_browser], [], self.timeout)
            if not ready:
                raise DevToolsTimeout("browser does not read its commands (%s)" % method)
            try:
                written = os.write(self._to_browser, data)
            except BrokenPipeError:
                raise DevToolsError("browser closed its command pipe (%s)" % self._exit_text())
            data = data[written:]
        return self._next_id

    def call(self, method, params=None, session=None, timeout=None):
        """Sends a command and returns its result; raises DevToolsError on an error answer."""
        ident = self.send(method, params, session)
        deadline = time.monotonic() + (timeout or self.timeout)
        while ident not in self._answers:
            self._pump(deadline, method)
        answer = self._answers.pop(ident)
        if "error" in answer:
            raise DevToolsError("%s: %s" % (method, answer["error"].get("message", answer["error"])))
        return answer.get("result", {})

    def wait_event(self, method, session=None, since=0, timeout=None, match=None):
        """Waits for an event named `method` (of `session`, when given) at index >= since
        in self.events, for which match(params) holds; returns its index and params."""
        deadline = time.monotonic() + (timeout or self.timeout)
        index = since
        while True:
            while index < len(self.events):
                ev_session, ev_method, params = self.events[index]
                index += 1
                if ev_method == method and (session is None or ev_session == session) and (
                        match is None or match(params)):
                    return index - 1, params
            self._pump(deadline, method)

    def _pump(self, deadline, waiting_for):
        """Reads what the browser has written, up to the deadline, and files it."""
        left = deadline - time.monotonic()
        if left <= 0:
            raise DevToolsTimeout("no answer to %s within the deadline" % waiting_for)
        ready, _, _ = select.select([self._from_browser], [], [], left)
        if not ready:
            raise DevToolsTimeout("no answer to %s within the deadline" % waiting_for)
        data = os.read(self._from_browser, 1 << 20)
        if not data:
            raise DevToolsError("browser closed its pipe while waiting for %s (%s)"
                                % (waiting_for, self._exit_text()))
        self._buffer += data
        *messages, self._buffer = self._buffer.split(b"\0")
        for raw in messages:
            message = json.loads(raw.decode("utf-8"))
            if "id" in message:
                self._answers[message["id"]] = message
            else:
                self.events.append((message.get("sessionId"), message.get("method"),
                                    message.get("params", {})))

    def _exit_text(self):
        code = self.process.poll()
        return "still running" if code is None else "exit status %s" % code

    def log_tail(self, lines=20):
        """The end of the browser's own stderr, for failure messages."""
        try:
            with open(self.log_path, "rb") as f:
                text = f.read().decode("utf-8", "replace")
        except OSError:
            return ""
        return "\n".join(text.splitlines()[-lines:])

    # -- life cycle -------------------------------------------------------------------------

    def close(self):
        """Asks the browser to quit, kills it when it does not, and removes the profile."""
        try:
            if self.process.poll() is None:
                try:
                    self.send("Browser.close")
                except DevToolsError:
                    pass
                try:
                    self.process.wait(timeout=10)
                except subprocess.TimeoutExpired:
                    self.process.kill()
                    self.process.wait(timeout=10)
        finally:
            for fd in (self._to_browser, self._from_browser):
                try:
                    os.close(fd)
                except OSError:
                    pass
            shutil.rmtree(self.profile, ignore_errors=True)

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()


class Page:
    """A tab of the browser, attached with its own session, with the runtime, the log and
    page events enabled from the start so no script error is missed."""

    def __init__(self, browser):
        self.browser = browser
        target = browser.call("Target.createTarget", {"url": "about:blank"})["targetId"]
        self.session = browser.call("Target.attachToTarget",
                                    {"targetId": target, "flatten": True})["sessionId"]
        for domain in ("Page", "Runtime", "Log"):
            self.call(domain + ".enable")

    def call(self, method, params=None, timeout=None):
        return self.browser.call(method, params, self.session, timeout)

    def mark(self):
        """The event index from which later waits look."""
        return len(self.browser.events)

    def navigate(self, url, timeout=None):
        since = self.mark()
        result = self.call("Page.navigate", {"url": url}, timeout)
        if result.get("errorText"):
            raise DevToolsError("cannot open %s: %s" % (url, result["errorText"]))
        self.browser.wait_event("Page.loadEventFired", self.session, since, timeout)

    def evaluate(self, expression, timeout=None):
        """The value of a JavaScript expression (promises awaited); a thrown exception raises
        DevToolsError. Such exceptions are the test's own and not reported as page errors."""
        result = self.call("Runtime.evaluate", {"expression": expression, "returnByValue": True,
                                                "awaitPromise": True}, timeout)
        if "exceptionDetails" in result:
            details = result["exceptionDetails"]
            text = details.get("exception", {}).get("description") or details.get("text")
            raise DevToolsError("evaluating %r: %s" % (expression[:80], text))
        return result.get("result", {}).get("value")

    def wait_for(self, expression, timeout=None, interval=0.02):
        """Evaluates `expression` until it gives a true value and returns that value.
        Failures while the page is being replaced (no context yet) are retried."""
        deadline = time.monotonic() + (timeout or self.browser.timeout)
        last_error = None
        while True:
            try:
                value = self.evaluate(expression, timeout=max(0.1, deadline - time.monotonic()))
                if value:
                    return value
            except DevToolsTimeout:
                raise
            except DevToolsError as error:
                last_error = error
            if time.monotonic() >= deadline:
                raise DevToolsTimeout("%r stayed false%s" % (
                    expression[:120], "; last error: %s" % last_error if last_error else ""))
            time.sleep(interval)

    def type_text(self, text):
        """Types into the focused element one character at a time, as a keyboard would:
        each character fires the element's input event."""
        for ch in text:
            self.call("Input.insertText", {"text": ch})

    def press_key(self, key, key_code):
        """Presses and releases one key that types no text (Backspace: "Backspace", 8)."""
        for kind in ("rawKeyDown", "keyUp"):
            self.call("Input.dispatchKeyEvent", {"type": kind, "key": key, "code": key,
                                                 "windowsVirtualKeyCode": key_code,
                                                 "nativeVirtualKeyCode": key_code})

    def clear_search(self, box_id="search"):
        """Empties a text box as a user would: selects its text and presses Backspace, which
        fires its input event."""
        self.evaluate("document.getElementById(%s).select()" % json.dumps(box_id))
        self.press_key("Backspace", 8)

    def click(self, selector_expression):
        """Clicks the middle of the element an expression gives, with real mouse events,
        after scrolling it into view."""
        box = self.evaluate("(() => { const e = %s; if (!e) return null; e.scrollIntoView("
                            "{block: 'center'}); const r = e.getBoundingClientRect(); "
                            "return [r.left + r.width / 2, r.top + r.height / 2, r.width, r.height]; })()"
                            % selector_expression)
        if not box or box[2] <= 0 or box[3] <= 0:
            raise DevToolsError("nothing visible to click: %s" % selector_expression)
        x, y = box[0], box[1]
        self.call("Input.dispatchMouseEvent", {"type": "mouseMoved", "x": x, "y": y})
        for kind in ("mousePressed", "mouseReleased"):
            self.call("Input.dispatchMouseEvent", {"type": kind, "x": x, "y": y, "button": "left",
                                                   "clickCount": 1})

    def errors(self, since=0):
        """Script errors of this page seen so far: exceptions, console.error calls and log
        entries of level error, each as a line of text."""
        found = []
        for session, method, params in self.browser.events[since:]:
            if session != self.session:
                continue
            if method == "Runtime.exceptionThrown":
                details = params.get("exceptionDetails", {})
                text = details.get("exception", {}).get("description") or details.get("text")
                found.append("exception: %s (%s:%s)" % (text, details.get("url", ""),
                                                         details.get("lineNumber", "")))
            elif method == "Runtime.consoleAPICalled" and params.get("type") == "error":
                args = [str(a.get("value", a.get("description", ""))) for a in params.get("args", [])]
                found.append("console.error: " + " ".join(args))
            elif method == "Log.entryAdded" and params.get("entry", {}).get("level") == "error":
                entry = params["entry"]
                found.append("log error: %s %s" % (entry.get("text", ""), entry.get("url", "")))
        return found
