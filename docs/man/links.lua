-- Turns the markdown of docs/ into a manual page's text: a link into docs/ becomes its
-- plain text (a page has no links between files), a picture is left out, the heading that
-- the metadata's description-heading names becomes the page's DESCRIPTION, and the text is
-- set ragged right.
function Link(link)
  if not link.target:match("^%a[%w+.-]*:") then
    return link.content
  end
end

function Image(image)
  return {}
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
