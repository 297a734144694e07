// Checks, from inside the page, what the window shell promises it; reports
// the findings through the Report binding and quits.
const rt = window.vantrelRuntime
const counts = { early: 0, later: 0, long: 0, wide: 0 }
rt.on('early', () => counts.early++)
rt.on('later', () => counts.later++)
// A name longer than a packet the host's event socket carries takes the
// other road to the page; a name beyond ASCII must arrive byte for byte.
const LONG_EVENT = 'long-'.repeat(400)
rt.on(LONG_EVENT, () => counts.long++)
rt.on('宽事件', () => counts.wide++)
const ticks = []
rt.on('tick', () => ticks.push(performance.now()))

const sleep = (ms) => new Promise((ok) => setTimeout(ok, ms))
const settle = (promise) =>
  promise.then(
    (value) => ({ ok: true, value }),
    (error) => ({ ok: false, isError: error instanceof Error, message: error && error.message }),
  )

async function waitFor(fn, ms = 3000) {
  const end = Date.now() + ms
  for (;;) {
    const value = await fn()
    if (value || Date.now() > end) return value
    await sleep(50)
  }
}

async function main() {
  const r = {}
  await rt.call('Checkpoint', ['above-on'])
  const descriptor = Object.getOwnPropertyDescriptor(window, 'vantrelRuntime')
  r.runtimeLocked = Object.isFrozen(rt) && descriptor.writable === false && descriptor.configurable === false

  // Content-Security-Policy: no inline code or styles, no eval; the page's
  // own files and the CSSOM work.
  r.inlineScriptRan = document.documentElement.dataset.inline === 'ran'
  r.styleAttribute = getComputedStyle(document.getElementById('styled')).backgroundColor
  r.inlineSheet = getComputedStyle(document.getElementById('inline-sheet')).backgroundColor
  const cssom = document.getElementById('cssom')
  cssom.style.backgroundColor = 'rgb(1, 2, 3)'
  r.cssom = getComputedStyle(cssom).backgroundColor
  try {
    r.evalRan = (0, eval)('true')
  } catch {
    r.evalRan = false
  }

  // Calls: JSON both ways, failures as Errors with the host's text.
  const deep = [1, -2.5, 'two', { three: [3, { four: null }] }, null, true, '专注 <&> "q"']
  r.echo = await settle(rt.call('Echo', deep))
  r.echoMatches = r.echo.ok && JSON.stringify(r.echo.value) === JSON.stringify(deep)
  r.fail = await settle(rt.call('Fail', []))
  r.unknown = await settle(rt.call('NoSuchMethod', []))
  r.functionArgument = await settle(rt.call('Echo', [() => 1, Symbol('s')]))
  const cyclic = []
  cyclic.push(cyclic)
  r.cyclicArgument = await settle(rt.call('Echo', [cyclic]))
  r.forged = await settle(
    window.webkit.messageHandlers.vantrel.postMessage({ token: 'guess', kind: 'call', method: 'Echo', args: '[]' }),
  )

  // Strings with lone surrogates reach the real bindings whole; the settings
  // reader reads them as U+FFFD, and what still fails says why.
  r.loneSurrogate = {
    save: await settle(rt.call('SaveConfig', [{ durationMinutes: 30, theme: 'a\ud800b' }])),
    theme: (await settle(rt.call('LoadConfig', []))).value?.theme,
    pin: await settle(rt.call('SetAlwaysOnTop', ['\ud800'])),
    method: await settle(rt.call('Echo\ud800', [])),
  }

  // A system out of threads: the call fails saying so, and the next one runs.
  await rt.call('RefuseThreads', [1])
  r.noThread = await settle(rt.call('Echo', [1]))
  r.afterNoThread = await settle(rt.call('Echo', [2]))

  // Each call on a task of its own: three slow calls overlap.
  const began = performance.now()
  await Promise.all([rt.call('Slow', []), rt.call('Slow', []), rt.call('Slow', [])])
  r.threeSlowCallsMs = Math.round(performance.now() - began)

  // Files: 404 for what is not there, types for what is.
  r.missing = (await fetch('/assets/nothing.js')).status
  const sheet = await fetch('/assets/probe.css')
  r.sheet = {
    status: sheet.status,
    type: sheet.headers.get('content-type'),
    csp: !!sheet.headers.get('content-security-policy'),
  }

  // Events: held before ready and merged; after ready, each delivered.
  await rt.call('Emit', ['later'])
  await rt.call('Emit', ['later'])
  await rt.call('Emit', ['later'])
  await rt.call('Emit', [LONG_EVENT])
  await rt.call('Emit', ['宽事件'])
  await waitFor(() => counts.later >= 3 && counts.long >= 1 && counts.wide >= 1, 2000)
  await sleep(200)
  r.events = { ...counts }

  // Window operations from a task and from the main thread.
  await rt.call('MoveTo', [137, 91])
  r.movedTo = await waitFor(async () => {
    const p = await rt.call('Position', [])
    return p.x === 137 && p.y === 91 ? p : null
  })
  await rt.call('MoveTo', [40000, 30000])
  await sleep(300)
  r.afterUnreachableMove = await rt.call('Position', [])
  r.positionOnMainThread = await rt.call('PositionOnMainThread', [])
  await rt.call('KeepAbove', [false])
  await rt.call('Checkpoint', ['above-off'])

  // Links: only http and https reach the desktop's browser.
  rt.openInBrowser('file:///etc/passwd')
  rt.openInBrowser('javascript:alert(1)')
  rt.openInBrowser('https://example.com/from-probe?q=1')

  // The page stays on its own origin.
  const here = location.href
  location.href = 'https://example.com/'
  await sleep(500)
  r.stayed = location.href === here

  // The host's tick, counted from its second delivery to its last: the
  // first may be one held from before the page was ready.
  await waitFor(() => ticks.length > 2 && ticks[ticks.length - 1] - ticks[1] >= 3000, 6000)
  const span = ticks[ticks.length - 1] - ticks[1]
  r.ticks = { count: ticks.length - 1, spanMs: Math.round(span), perSecond: ((ticks.length - 2) * 1000) / span }

  await rt.call('Report', [r])
  // The close, too, finds no thread: its hook still runs before the end.
  await rt.call('RefuseThreads', [1])
  rt.quit()
}

rt.call('Mode', [])
  .then((mode) => (mode === 'storm' ? import('./storm.js').then((m) => m.storm(rt)) : main()))
  .catch((error) => rt.call('Report', [{ crashed: String(error && error.stack) }]).then(() => rt.quit()))
