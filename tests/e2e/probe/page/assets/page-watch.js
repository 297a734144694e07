// Runs ahead of the program's own page in the probe's "page" mode.
//
// The page's wall clock runs SPEED times as fast, so a countdown of one
// minute ends in a few seconds; timers, animation frames and the audio
// clock keep real time, so the finish itself plays as it would.
//
// Each finish is reported through the
// probe's Report binding 2 s later: its wall-clock time and the page's
// animation frames from 1 s before to 2 s after it, as the longest gap
// between two of them (and where it began) and their count.
const SPEED = 12
const BEFORE_MS = 1000
const AFTER_MS = 2000

const realNow = Date.now.bind(Date)
const origin = realNow()
Date.now = () => origin + Math.round((realNow() - origin) * SPEED)

const frames = []
function onFrame() {
  const now = performance.now()
  frames.push(now)
  // A few seconds are all a report looks back on.
  while (frames.length > 0 && frames[0] < now - 4 * (BEFORE_MS + AFTER_MS)) frames.shift()
  requestAnimationFrame(onFrame)
}
requestAnimationFrame(onFrame)

function report(record) {
  window.vantrelRuntime?.call('Report', [record]).catch(() => {})
}

let finishes = 0
function onFinish() {
  const at = performance.now()
  const wall = realNow()
  const index = ++finishes
  setTimeout(() => {
    const seen = frames.filter((t) => t >= at - BEFORE_MS && t <= at + AFTER_MS)
    let longest = 0
    let gapAt = 0
    for (let i = 1; i < seen.length; i++) {
      if (seen[i] - seen[i - 1] > longest) {
        longest = seen[i] - seen[i - 1]
        gapAt = seen[i - 1] - at
      }
    }
    // The edges count too: no frame near them is a gap as well.
    if (seen.length > 0) longest = Math.max(longest, seen[0] - (at - BEFORE_MS), at + AFTER_MS - seen[seen.length - 1])
    else longest = BEFORE_MS + AFTER_MS
    report({
      finish: index,
      wallMs: wall,
      longestGapMs: Math.round(longest),
      gapAtMs: Math.round(gapAt),
      frames: seen.length,
    })
  }, AFTER_MS + 200)
}

// The finish is the moment the timer store's phase turns "finished", seen
// synchronously, before any reminder runs.
function watchTimer() {
  const pinia = document.getElementById('app')?.__vue_app__?.config.globalProperties.$pinia
  const timer = pinia?._s.get('timer')
  if (!timer) {
    setTimeout(watchTimer, 50)
    return
  }
  let phase = timer.phase
  timer.$subscribe(
    () => {
      if (timer.phase === 'finished' && phase !== 'finished') onFinish()
      phase = timer.phase
    },
    { flush: 'sync' },
  )
}
watchTimer()
