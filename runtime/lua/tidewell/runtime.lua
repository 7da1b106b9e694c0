-- The script binding's runtime: the frame event tables that the host's frame driver fires.
--   FrameEvent(deltaTime, unscaledDeltaTime)   every frame
--   AfterUpdateEvent()                         after all updates of a frame
--   PhysicsStepEvent(fixedDeltaTime)           on each fixed physics step
-- Scripts subscribe with Event:Add(fn [, self]) and leave with Event:Remove(fn [, self]).

local Event = {}
Event.__index = Event

function Event.new(name)
  return setmetatable({ name = name, handlers = {} }, Event)
end

function Event:Add(fn, obj)
  assert(type(fn) == "function", self.name .. ":Add expects a function")
  table.insert(self.handlers, { fn = fn, obj = obj })
end

function Event:Remove(fn, obj)
  for i = #self.handlers, 1, -1 do
    local h = self.handlers[i]
    if h.fn == fn and h.obj == obj then
      table.remove(self.handlers, i)
      return true
    end
  end
  return false
end

function Event:Count()
  return #self.handlers
end

-- Handlers added while firing run from the next firing on; a removed one is skipped at once.
function Event:Fire(...)
  local snapshot = {}
  for i, h in ipairs(self.handlers) do snapshot[i] = h end
  for _, h in ipairs(snapshot) do
    local present = false
    for _, live in ipairs(self.handlers) do
      if live == h then present = true break end
    end
    if present then
      if h.obj ~= nil then h.fn(h.obj, ...) else h.fn(...) end
    end
  end
end

Event.__call = Event.Fire

tidewell = tidewell or {}
tidewell.Event = Event
FrameEvent = FrameEvent or Event.new("FrameEvent")
AfterUpdateEvent = AfterUpdateEvent or Event.new("AfterUpdateEvent")
PhysicsStepEvent = PhysicsStepEvent or Event.new("PhysicsStepEvent")

return tidewell
