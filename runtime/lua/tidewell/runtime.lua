-- The script binding's runtime: the frame event tables that the host's frame driver fires.
--   FrameEvent(deltaTime, unscaledDeltaTime)   every frame
--   AfterUpdateEvent()                         after all updates of a frame
--   PhysicsStepEvent(fixedDeltaTime)           on each fixed physics step
-- Scripts subscribe with Event:Add(fn [, self]) and leave with Event:Remove(fn [, self]).
--
-- Firing runs every handler in protected mode: a handler that raises an error is logged with its
-- traceback, and the handlers after it still run in that firing. While an event fires:
--   * a handler added runs from the next firing on;
--   * a handler removed does not run again, not even later in this firing.
-- A firing costs time linear in the number of handlers.

local protect = tidewell and tidewell.pcall
local logError = tidewell and tidewell.logError or print
if not protect then
  -- Outside the host (plain Lua): a pcall with the traceback appended.
  local traceback = debug.traceback
  protect = function(fn, ...)
    local args, n = { ... }, select('#', ...)
    return xpcall(function() return fn(unpack(args, 1, n)) end,
                  function(e) return traceback(tostring(e), 2) end)
  end
end

local Event = {}
Event.__index = Event

function Event.new(name)
  -- handlers: records { fn, obj, removed } in the order added; count: live ones; firing: nesting
  -- depth of Fire; holes: removed records still in the list, dropped once no firing is running.
  return setmetatable({ name = name, handlers = {}, count = 0, firing = 0, holes = false }, Event)
end

function Event:Add(fn, obj)
  assert(type(fn) == "function", self.name .. ":Add expects a function")
  local handlers = self.handlers
  handlers[#handlers + 1] = { fn = fn, obj = obj }
  self.count = self.count + 1
end

local function compact(self)
  local handlers, j = self.handlers, 0
  for i = 1, #handlers do
    local h = handlers[i]
    handlers[i] = nil
    if not h.removed then
      j = j + 1
      handlers[j] = h
    end
  end
  self.holes = false
end

-- Removes the latest matching handler still present; returns whether there was one.
function Event:Remove(fn, obj)
  local handlers = self.handlers
  for i = #handlers, 1, -1 do
    local h = handlers[i]
    if not h.removed and h.fn == fn and h.obj == obj then
      h.removed = true
      self.count = self.count - 1
      if self.firing > 0 then
        self.holes = true
      else
        table.remove(handlers, i)
      end
      return true
    end
  end
  return false
end

function Event:Count()
  return self.count
end

local function report(self, message)
  logError(self.name .. " handler failed: " .. tostring(message))
end

function Event:Fire(...)
  local handlers = self.handlers
  local n = #handlers  -- handlers added from here on wait for the next firing
  self.firing = self.firing + 1
  for i = 1, n do
    local h = handlers[i]
    if not h.removed then
      local ok, err
      if h.obj ~= nil then ok, err = protect(h.fn, h.obj, ...) else ok, err = protect(h.fn, ...) end
      if not ok then report(self, err) end
    end
  end
  self.firing = self.firing - 1
  if self.firing == 0 and self.holes then compact(self) end
end

Event.__call = Event.Fire

tidewell = tidewell or {}
tidewell.Event = Event
FrameEvent = FrameEvent or Event.new("FrameEvent")
AfterUpdateEvent = AfterUpdateEvent or Event.new("AfterUpdateEvent")
PhysicsStepEvent = PhysicsStepEvent or Event.new("PhysicsStepEvent")

return tidewell
