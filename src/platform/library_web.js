// What the browser's platform layer (web.cpp) needs of the browser that Emscripten's html5.h
// lacks: the Screen Wake Lock API, and the canvas's size in device pixels as the browser lays it
// out (ResizeObserver's device-pixel-content-box, where the browser has it; else its CSS size
// times the pixel ratio, looked at again when the ratio changes). Linked with --js-library.
(typeof addToLibrary === "function" ? addToLibrary :
  function (functions) { mergeInto(LibraryManager.library, functions); })({
  // The lock asked for once at a time; one that comes after the end is let go at once.
  tessavinHoldScreenOn: function () {
    if (!navigator.wakeLock || Module.tessavinWakeLock) return;
    const asked = navigator.wakeLock.request("screen").then(function (lock) {
      if (Module.tessavinWakeLock !== asked) lock.release();
      return lock;
    }).catch(function () {
      if (Module.tessavinWakeLock === asked) Module.tessavinWakeLock = undefined;
    });
    Module.tessavinWakeLock = asked;
  },
  tessavinLetScreenOff: function () {
    const asked = Module.tessavinWakeLock;
    Module.tessavinWakeLock = undefined;
    if (asked) asked.then(function (lock) { if (lock) lock.release(); });
  },
  // A lock that the browser let go (with a hidden tab) is asked for again.
  tessavinAskAgainIfReleased__deps: ["tessavinHoldScreenOn"],
  tessavinAskAgainIfReleased: function () {
    const asked = Module.tessavinWakeLock;
    if (asked) asked.then(function (lock) {
      if (lock && lock.released && Module.tessavinWakeLock === asked) {
        Module.tessavinWakeLock = undefined;
        _tessavinHoldScreenOn();
      }
    });
  },
  tessavinWatchCanvasPixels__deps: ["tessavinCanvasResized"],
  tessavinWatchCanvasPixels: function () {
    const canvas = Module.canvas;
    const report = function (width, height) { _tessavinCanvasResized(width, height); };
    const fromCss = function () {
      const box = canvas.getBoundingClientRect();
      const ratio = window.devicePixelRatio || 1;
      report(Math.round(box.width * ratio), Math.round(box.height * ratio));
    };
    if (typeof ResizeObserver !== "undefined") {
      const observer = new ResizeObserver(function (entries) {
        const entry = entries[entries.length - 1];
        const pixels = entry.devicePixelContentBoxSize && entry.devicePixelContentBoxSize[0];
        const css = entry.contentRect;
        const ratio = window.devicePixelRatio || 1;
        // The device-pixel box is the browser's own snapping, within a pixel of the CSS size
        // times the ratio; one that is not has missed the ratio (an emulated one, which
        // Chromium's and Firefox's observers do not see), and the ratio is taken instead.
        if (pixels && Math.abs(pixels.inlineSize - css.width * ratio) <= 1 &&
            Math.abs(pixels.blockSize - css.height * ratio) <= 1) {
          report(pixels.inlineSize, pixels.blockSize);
        } else {
          fromCss();
        }
      });
      try {
        observer.observe(canvas, { box: "device-pixel-content-box" });
      } catch (error) {
        observer.observe(canvas);
      }
      Module.tessavinObserver = observer;
    }
    // A new ratio with the same layout changes no CSS box, and not every browser's observer
    // sees it; where one does, its own answer follows this one in the same frame.
    const watchRatio = function () {
      const query = matchMedia("(resolution: " + (window.devicePixelRatio || 1) + "dppx)");
      const changed = function () {
        query.removeEventListener("change", changed);
        if (Module.tessavinRatioWatch !== changed) return;
        fromCss();
        watchRatio();
      };
      Module.tessavinRatioWatch = changed;
      query.addEventListener("change", changed);
    };
    if (window.matchMedia) watchRatio();
    fromCss();
  },
  tessavinStopWatchingCanvas: function () {
    if (Module.tessavinObserver) Module.tessavinObserver.disconnect();
    Module.tessavinRatioWatch = undefined;
  },
});
