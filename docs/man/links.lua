-- Turns the markdown of docs/ into a manual page's text: a link into docs/ becomes its
-- plain text (a page has no links between files), a picture is left out, the heading that
-- the metadata's description-heading names becomes the page's DESCRIPTION, and the text is
-- set ragged right. Tables become lists of their rows (a term, then the other cells), so
-- that no cell of the page depends on where the page breaks fall.
function Link(link)
  if not link.target:match("^%a[%w+.-]*:") then
    return link.content
  end
end

function Image(image)
  return {}
end

local function inlines(blocks)
  local out = pandoc.List()
  for i, block in ipairs(blocks) do
    if i > 1 then
      out:insert(pandoc.Space())
    end
    if block.content then
      out:extend(block.content)
    end
  end
  return out
end

function Table(tbl)
  local simple = pandoc.utils.to_simple_table(tbl)
  local headers = simple.headers
  local items = pandoc.List()
  for _, row in ipairs(simple.rows) do
    local definition = pandoc.List()
    for column = 2, #row do
      local text = inlines(row[column])
      if #row > 2 and headers[column] and #headers[column] > 0 then
        local label = inlines(headers[column])
        label:insert(pandoc.Str(":"))
        label:insert(pandoc.Space())
        label:extend(text)
        text = label
      end
      definition:insert({ pandoc.Plain(text) })
    end
    items:insert({ inlines(row[1]), definition })
  end
  return pandoc.DefinitionList(items)
end

function Pandoc(doc)
  -- Ragged right, as most manual pages are: a narrow table column of long option names
  -- cannot be justified.
  doc.blocks:insert(1, pandoc.RawBlock("man", ".ad l"))
  local name = doc.meta["description-heading"]
  if name then
    name = pandoc.utils.stringify(name)
  end
  -- The page's sections in capitals, as man pages write them.
  doc.blocks = doc.blocks:walk({
    Header = function(header)
      if header.level == 1 then
        local text = pandoc.utils.stringify(header)
        if text == name then
          text = "DESCRIPTION"
        end
        return pandoc.Header(1, text:upper())
      end
    end,
  })
  return doc
end
